/*
 * Provides the Win32 side of the sort's user interface: message boxes, the busy pointer, the
 * progress window, fonts and icons, and the file dialog. The first show_progress creates the
 * progress window, later calls update it, and hide_progress destroys it with its font. While a
 * long job runs, yield handles waiting messages, which is how a click on the cancel button reaches
 * progress_proc and sets cancelled_. ShowOpen builds its filter with system_filter and writes
 * FileName only once a choice stands.
 */
#include <dravik/win32/win32_services.hpp>

#include <dravik/window/progress.hpp>

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <vector>

namespace dravik {

// The buffer has one extra place for the terminator that GetWindowTextW writes. The text is then
// cut to the length actually copied, which is empty on failure.
std::u16string window_text(HWND window) {
    std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
    const int length = GetWindowTextW(window, reinterpret_cast<wchar_t*>(text.data()),
                                      static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return text;
}

namespace {

constexpr int font_pixels_at_96_dpi = 12;

// The system's Japanese UI fonts in the order the window prefers them; any other Japanese font
// when none of them is present.
const std::wstring& japanese_face() {
    // The fonts are enumerated once, on first use; later calls return the stored name, so a font
    // installed meanwhile is not noticed.
    static const std::wstring face = [] {
        std::vector<std::wstring> faces;
        LOGFONTW wanted{};
        wanted.lfCharSet = SHIFTJIS_CHARSET;
        HDC screen = GetDC(nullptr);
        EnumFontFamiliesExW(
            screen, &wanted,
            [](const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
                // Faces beginning with "@" are the vertical forms.
                if (font->lfFaceName[0] != L'@')
                    reinterpret_cast<std::vector<std::wstring>*>(found)->emplace_back(font->lfFaceName);
                // Any nonzero value continues the enumeration.
                return 1;
            },
            reinterpret_cast<LPARAM>(&faces), 0);
        ReleaseDC(nullptr, screen);
        for (const wchar_t* preferred : {L"Yu Gothic UI", L"Meiryo UI", L"MS UI Gothic"})
            if (std::find(faces.begin(), faces.end(), preferred) != faces.end()) return std::wstring(preferred);
        // An empty name is a valid result: the font is then chosen by character set and the other
        // attributes alone.
        return faces.empty() ? std::wstring() : faces.front();
    }();
    return face;
}

}  // namespace

// The arguments are GetSystemMetrics indexes such as SM_CXICON, not sizes in pixels. If the
// program has no icon resource 1, the system's stock application icon is used.
HICON program_icon(int metric_x, int metric_y) {
    HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                             GetSystemMetrics(metric_x), GetSystemMetrics(metric_y), LR_DEFAULTCOLOR);
    return icon ? static_cast<HICON>(icon) : LoadIconW(nullptr, IDI_APPLICATION);
}

// The caller owns the font and has to delete it, as hide_progress does with progress_font_.
HFONT create_window_font(UINT dpi) {
    LOGFONTW font{};
    // A negative height asks for the character height without internal leading. At 144 dpi this is
    // -18.
    font.lfHeight = -MulDiv(font_pixels_at_96_dpi, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
    font.lfCharSet = SHIFTJIS_CHARSET;
    font.lfQuality = CLEARTYPE_QUALITY;
    const std::wstring& face = japanese_face();
    // Copies at most LF_FACESIZE - 1 characters; the zeroed structure supplies the terminator.
    face.copy(font.lfFaceName, LF_FACESIZE - 1);
    return CreateFontIndirectW(&font);
}


void Win32Services::message(std::u16string_view text, bool information_icon) {
    // A message box enables its owner when it closes: a window disabled for a sort stays so.
    const bool owner_enabled = owner_ != nullptr && IsWindowEnabled(owner_);
    const std::u16string shown(text);
    MessageBoxW(owner_, wide(shown), L"dravik", MB_OK | (information_icon ? MB_ICONINFORMATION : 0));
    // The null test is needed here too, because owner_enabled is also false when there is no
    // owner.
    if (owner_ != nullptr && !owner_enabled) EnableWindow(owner_, FALSE);
}

void Win32Services::busy_pointer(bool on) {
    busy_ = on;
    // Changes the pointer at once, without waiting for the mouse to move.
    SetCursor(LoadCursorW(nullptr, on ? IDC_WAIT : IDC_ARROW));
}

void Win32Services::beep() { MessageBeep(MB_OK); }

bool Win32Services::open_document(const std::filesystem::path& file) {
    const HINSTANCE result = ShellExecuteW(owner_, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Values above 32 mean success, by the function's own convention.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

// Empties the thread's message queue and returns without waiting for more. Handlers run inside
// this call, so a caller has to expect window state and cancelled_ to have changed afterwards.
void Win32Services::yield() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // For the program's own message loop, once the sort has unwound.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        // Escape and Tab in the progress window, as in a dialog.
        if (progress_ != nullptr && IsDialogMessageW(progress_, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

namespace {

constexpr wchar_t progress_class[] = L"dravik_progress";
// Pixels at 96 dpi.
constexpr int progress_width = 300, progress_height = 130, progress_margin = 12, progress_row = 24;

}  // namespace

LRESULT CALLBACK Win32Services::progress_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Win32Services*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE:
        // The object pointer comes from the last argument of CreateWindowExW. Until this is stored
        // self is null, hence the tests below.
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
        break;
    case WM_COMMAND:
        // "中止" has the identifier IDCANCEL, which Escape sends too.
        if (LOWORD(wparam) == IDCANCEL && self != nullptr) self->cancelled_ = true;
        return 0;
    case WM_CLOSE:
        // Closing only asks for a stop. Returning 0 keeps the default handling from destroying the
        // window, which stays until hide_progress.
        if (self != nullptr) self->cancelled_ = true;
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void Win32Services::create_progress_window() {
    static const bool registered = [] {
        // The progress bar's class has to be registered before a window of that class can be
        // created.
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
        WNDCLASSEXW description{};
        description.cbSize = sizeof description;
        description.lpfnWndProc = progress_proc;
        description.hInstance = GetModuleHandleW(nullptr);
        description.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        description.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        description.lpszClassName = progress_class;
        RegisterClassExW(&description);
        return true;
    }();
    (void)registered;
    const UINT dpi = owner_ != nullptr ? GetDpiForWindow(owner_) : USER_DEFAULT_SCREEN_DPI;
    // Sizes below are written for 96 dpi and scaled here: 300 becomes 450 at 144 dpi.
    const auto px = [dpi](int pixels) { return MulDiv(pixels, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); };
    constexpr DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    RECT outer{0, 0, px(progress_width), px(progress_height)};
    // Grows the client size by the caption and frame, so the children's positions can be counted
    // from the client area alone.
    AdjustWindowRectExForDpi(&outer, style, FALSE, WS_EX_DLGMODALFRAME, dpi);
    const int width = outer.right - outer.left, height = outer.bottom - outer.top;
    // Centred over the main window.
    RECT over{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // Without an owner the rectangle stays the whole primary screen, and the window is centred
    // there.
    if (owner_ != nullptr) GetWindowRect(owner_, &over);
    const std::u16string caption(progress_caption);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    progress_ = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, progress_class, wide(caption), style,
                                (over.left + over.right - width) / 2, (over.top + over.bottom - height) / 2,
                                width, height, owner_, nullptr, instance, this);
    progress_font_ = create_window_font(dpi);
    const int inner = px(progress_width - 2 * progress_margin);
    progress_phase_ = CreateWindowExW(0, WC_STATICW, L"", WS_CHILD | WS_VISIBLE | SS_NOPREFIX, px(progress_margin),
                                      px(progress_margin), inner, px(progress_row), progress_, nullptr, instance, nullptr);
    progress_bar_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, px(progress_margin),
                                    px(progress_margin + progress_row), inner, px(progress_row - 4), progress_,
                                    nullptr, instance, nullptr);
    SendMessageW(progress_bar_, PBM_SETRANGE32, 0, 100);
    const std::u16string cancel(cancel_caption);
    constexpr int button_width = 90;
    // At 96 dpi the phase text takes y 12 to 36, the bar 36 to 56 and the button 68 to 94, within
    // the client height of 130. The button's left edge is (300 - 90) / 2 = 105.
    HWND button = CreateWindowExW(0, WC_BUTTONW, wide(cancel), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                                  px((progress_width - button_width) / 2), px(progress_margin + 2 * progress_row + 8),
                                  px(button_width), px(progress_row + 2), progress_,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDCANCEL)), instance, nullptr);
    for (HWND child : {progress_phase_, button})
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(progress_font_), FALSE);
    // Clears a cancel left from an earlier run before the new window can be used.
    cancelled_ = false;
    ShowWindow(progress_, SW_SHOW);
    // The focus has to be inside the progress window for its Escape and Tab keys to arrive there.
    SetFocus(button);
}

void Win32Services::show_progress(std::u16string_view phase, int percent) {
    if (progress_ == nullptr) create_progress_window();
    const std::u16string text(phase);
    // The text is set only when it differs, which spares a redraw on each change of the
    // percentage.
    if (window_text(progress_phase_) != text) SetWindowTextW(progress_phase_, wide(text));
    SendMessageW(progress_bar_, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    // Paints what is due now instead of waiting for the next yield.
    UpdateWindow(progress_);
}

void Win32Services::hide_progress() {
    if (progress_ == nullptr) return;
    DestroyWindow(progress_);
    // A null progress_ makes the next show_progress build a new window and stops yield from
    // offering it messages.
    progress_ = progress_phase_ = progress_bar_ = nullptr;
    // Controls do not own a font given with WM_SETFONT, so it is deleted here, after the windows
    // that used it.
    DeleteObject(progress_font_);
    progress_font_ = nullptr;
}

// Writes each entry as its description, a zero, its patterns joined by ";" and another zero, with
// one more zero ending the list. Patterns "*.txt" and "*.csv" become "*.txt;*.csv". Entries
// without patterns are left out; with none left, the result is a single zero.
std::u16string system_filter(std::u16string_view filter) {
    std::u16string result;
    for (const FilterEntry& entry : parse_filter(filter)) {
        if (entry.patterns.empty()) continue;
        result += entry.description;
        result += u'\0';
        for (std::size_t i = 0; i < entry.patterns.size(); ++i) {
            if (i > 0) result += u';';
            result += entry.patterns[i];
        }
        result += u'\0';
    }
    result += u'\0';
    return result;
}

namespace {

// False for a folder, and also when the attributes cannot be read, as for a name that does not
// exist.
bool is_existing_plain_file(const wchar_t* name) {
    const DWORD attributes = GetFileAttributesW(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The name part of a path, for the question before an existing file.
std::u16string_view name_part(std::u16string_view path) {
    // Both kinds of slash count: "C:\out\a.txt" gives "a.txt", and a name without a separator
    // comes back whole. The result views the caller's text.
    const std::size_t separator = path.find_last_of(u"\\/");
    return separator == std::u16string_view::npos ? path : path.substr(separator + 1);
}

// Restores the process's current folder, which the dialog may change, when it goes out of
// scope: the sort writes its temporary file there.
class KeepCurrentFolder {
public:
    KeepCurrentFolder() {
        folder_.resize(GetCurrentDirectoryW(0, nullptr));
        // The first call returns the size with the terminator, the second the length without it:
        // for "C:\work" 8, then 7.
        folder_.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder_.size()), folder_.data()));
    }
    ~KeepCurrentFolder() {
        if (!folder_.empty()) SetCurrentDirectoryW(folder_.c_str());
    }
    // A copy would set the folder a second time when it ended.
    KeepCurrentFolder(const KeepCurrentFolder&) = delete;
    KeepCurrentFolder& operator=(const KeepCurrentFolder&) = delete;

private:
    std::wstring folder_;
};

}  // namespace

bool Win32CommonDialog::ShowOpen() {
    constexpr std::size_t name_capacity = 32768;  // the longest path the system takes
    std::vector<wchar_t> name(name_capacity, L'\0');
    // One place is left for the terminator, and a longer name is cut to fit.
    std::copy_n(FileName.begin(), std::min(FileName.size(), name_capacity - 1), name.begin());
    const std::u16string filter = system_filter(Filter);
    std::u16string_view extension(DefaultExt);
    // The dialog expects the extension without its dot, so ".txt" and "txt" both work.
    if (!extension.empty() && extension.front() == u'.') extension.remove_prefix(1);
    const std::u16string default_ext(extension);

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner_;
    // A size of 1 means that system_filter found no usable entry. The dialog keeps this pointer,
    // so filter has to outlive the loop.
    dialog.lpstrFilter = filter.size() > 1 ? wide(filter) : nullptr;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = static_cast<DWORD>(name.size());
    dialog.lpstrInitialDir = InitDir.empty() ? nullptr : wide(InitDir);
    dialog.lpstrTitle = DialogTitle.empty() ? nullptr : wide(DialogTitle);
    dialog.Flags = static_cast<DWORD>(Flags) | OFN_EXPLORER;
    dialog.lpstrDefExt = default_ext.empty() ? nullptr : wide(default_ext);

    const bool ask_before_existing = (Flags & flag_overwrite_prompt) != 0;
    for (;;) {
        bool chosen = false;
        {
            // The inner block ends this object right after the dialog, so the folder is back
            // before the question or any return.
            KeepCurrentFolder keep;
            chosen = GetOpenFileNameW(&dialog) != FALSE;
        }
        // Leaves FileName as it was, whether the dialog was cancelled or failed.
        if (!chosen) return false;
        // The open dialog does not ask before an existing file itself; choosing one must be
        // confirmed, or the dialog opens again with that name.
        if (ask_before_existing && is_existing_plain_file(name.data())) {
            const std::u16string_view path(reinterpret_cast<const char16_t*>(name.data()));
            std::u16string question(name_part(path));
            question += u" は既に存在します。\n上書きしますか?";
            // "No" is the default button. Any answer but "Yes" repeats the loop, and the chosen
            // name is still in the buffer for the dialog to show.
            if (MessageBoxW(owner_, wide(question), dialog.lpstrTitle,
                            MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
                continue;
        }
        FileName.assign(reinterpret_cast<const char16_t*>(name.data()));
        return true;
    }
}

}  // namespace dravik
