#include <dravik/win32/win32_services.hpp>

#include <commdlg.h>

#include <algorithm>
#include <vector>

namespace dravik {

std::u16string window_text(HWND window) {
    std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
    const int length = GetWindowTextW(window, reinterpret_cast<wchar_t*>(text.data()),
                                      static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return text;
}

void Win32Services::message(std::u16string_view text, bool information_icon) {
    // A message box enables its owner when it closes: a window disabled for a sort stays so.
    const bool owner_enabled = owner_ != nullptr && IsWindowEnabled(owner_);
    const std::u16string shown(text);
    MessageBoxW(owner_, wide(shown), L"dravik", MB_OK | (information_icon ? MB_ICONINFORMATION : 0));
    if (owner_ != nullptr && !owner_enabled) EnableWindow(owner_, FALSE);
}

void Win32Services::busy_pointer(bool on) {
    busy_ = on;
    SetCursor(LoadCursorW(nullptr, on ? IDC_WAIT : IDC_ARROW));
}

void Win32Services::beep() {
    MessageBeep(MB_OK);
    // The engine yields right after each beep, at the end of a phase: let that yield look at
    // the clock, so that the window repaints between the phases.
    calls_until_clock_read_ = 0;
}

void Win32Services::yield() {
    if (calls_until_clock_read_ > 0) {
        --calls_until_clock_read_;
        return;
    }
    calls_until_clock_read_ = calls_between_clock_reads;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_events_ < events_interval) return;
    last_events_ = now;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // For the program's own message loop, once the sort has unwound.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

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

bool is_existing_plain_file(const wchar_t* name) {
    const DWORD attributes = GetFileAttributesW(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The name part of a path, for the question before an existing file.
std::u16string_view name_part(std::u16string_view path) {
    const std::size_t separator = path.find_last_of(u"\\/");
    return separator == std::u16string_view::npos ? path : path.substr(separator + 1);
}

// Restores the process's current folder, which the dialog may change, when it goes out of
// scope: the sort writes its temporary file there.
class KeepCurrentFolder {
public:
    KeepCurrentFolder() {
        folder_.resize(GetCurrentDirectoryW(0, nullptr));
        folder_.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder_.size()), folder_.data()));
    }
    ~KeepCurrentFolder() {
        if (!folder_.empty()) SetCurrentDirectoryW(folder_.c_str());
    }
    KeepCurrentFolder(const KeepCurrentFolder&) = delete;
    KeepCurrentFolder& operator=(const KeepCurrentFolder&) = delete;

private:
    std::wstring folder_;
};

}  // namespace

bool Win32CommonDialog::ShowOpen() {
    constexpr std::size_t name_capacity = 32768;  // the longest path the system takes
    std::vector<wchar_t> name(name_capacity, L'\0');
    std::copy_n(FileName.begin(), std::min(FileName.size(), name_capacity - 1), name.begin());
    const std::u16string filter = system_filter(Filter);
    std::u16string_view extension(DefaultExt);
    if (!extension.empty() && extension.front() == u'.') extension.remove_prefix(1);
    const std::u16string default_ext(extension);

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner_;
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
            KeepCurrentFolder keep;
            chosen = GetOpenFileNameW(&dialog) != FALSE;
        }
        if (!chosen) return false;
        // The open dialog does not ask before an existing file itself; choosing one must be
        // confirmed, or the dialog opens again with that name.
        if (ask_before_existing && is_existing_plain_file(name.data())) {
            const std::u16string_view path(reinterpret_cast<const char16_t*>(name.data()));
            std::u16string question(name_part(path));
            question += u" は既に存在します。\n上書きしますか?";
            if (MessageBoxW(owner_, wide(question), dialog.lpstrTitle,
                            MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
                continue;
        }
        FileName.assign(reinterpret_cast<const char16_t*>(name.data()));
        return true;
    }
}

}  // namespace dravik
