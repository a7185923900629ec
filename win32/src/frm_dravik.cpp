#include <dravik/win32/frm_dravik.hpp>

#include <dravik/pattern/commands.hpp>
#include <dravik/pattern/drop.hpp>
#include <dravik/window/choosers.hpp>
#include <dravik/window/placement.hpp>
#include <dravik/window/texts.hpp>

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <iterator>

namespace dravik {
namespace {

constexpr wchar_t window_class[] = L"frm_dravik";
constexpr wchar_t frame_class[] = L"dravik_frame";
constexpr int first_control_id = 100;  // clear of IDOK and IDCANCEL
constexpr int first_menu_id = 1000;
constexpr int list_drop_height_at_96_dpi = 120;  // the open list of a drop-down list
constexpr int frame_caption_left = 8;
// The reader's thread tells the window that a preview waits.
constexpr UINT preview_ready_message = WM_APP + 1;
constexpr UINT_PTR preview_timer_id = 1;

using enum form::ControlKind;

COLORREF colour_ref(form::Colour colour) { return RGB(colour.red, colour.green, colour.blue); }

const form::Control* frame_of(const form::Control& control) {
    return control.parent.empty() ? nullptr : &form::control(control.parent);
}

SIZE text_size(HWND window, HFONT font, std::u16string_view text) {
    HDC dc = GetDC(window);
    const HGDIOBJ previous = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t*>(text.data()), static_cast<int>(text.size()), &size);
    if (text.empty()) {
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        size.cy = metrics.tmHeight;
    }
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    return size;
}

// A frame: filled with its colour up to its outer edge, an etched edge whose top the caption
// interrupts. The controls it holds are siblings above it, so that one Tab chain runs through
// both frames.
LRESULT CALLBACK frame_proc(HWND frame, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SETFONT: SetWindowLongPtrW(frame, sizeof(LONG_PTR), static_cast<LONG_PTR>(wparam)); return 0;
    case WM_GETFONT: return GetWindowLongPtrW(frame, sizeof(LONG_PTR));
    case WM_ERASEBKGND: return 1;
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(frame, &paint);
        RECT area;
        GetClientRect(frame, &area);
        const auto* control = reinterpret_cast<const form::Control*>(GetWindowLongPtrW(frame, 0));
        HBRUSH fill = CreateSolidBrush(colour_ref(control->background.value_or(form::window_grey)));
        FillRect(dc, &area, fill);
        const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(GetWindowLongPtrW(frame, sizeof(LONG_PTR))));
        SIZE caption{};
        GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t*>(control->caption.data()),
                              static_cast<int>(control->caption.size()), &caption);
        RECT edge = area;
        edge.top = caption.cy / 2;
        DrawEdge(dc, &edge, EDGE_ETCHED, BF_RECT);
        RECT behind{frame_caption_left, 0, frame_caption_left + caption.cx + 4, caption.cy};
        FillRect(dc, &behind, fill);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        TextOutW(dc, frame_caption_left + 2, 0, reinterpret_cast<const wchar_t*>(control->caption.data()),
                 static_cast<int>(control->caption.size()));
        SelectObject(dc, previous);
        DeleteObject(fill);
        EndPaint(frame, &paint);
        return 0;
    }
    default: return DefWindowProcW(frame, message, wparam, lparam);
    }
}

void register_class(const wchar_t* name, WNDPROC procedure, int extra_bytes, HICON icon, HICON small_icon) {
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = procedure;
    description.hInstance = GetModuleHandleW(nullptr);
    description.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    description.hIcon = icon;
    description.hIconSm = small_icon;
    description.lpszClassName = name;
    description.cbWndExtra = extra_bytes;
    RegisterClassExW(&description);
}

DWORD style_of(const form::Control& control) {
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
    if (control.visible) style |= WS_VISIBLE;
    if (!control.enabled) style |= WS_DISABLED;
    if (control.tab_index >= 0) style |= WS_TABSTOP;
    switch (control.kind) {
    case frame: break;
    case button: style |= BS_PUSHBUTTON; break;
    case text_box: style |= ES_AUTOHSCROLL; break;
    case drop_down_list: style |= CBS_DROPDOWNLIST | WS_VSCROLL; break;
    case check_box: style |= BS_AUTOCHECKBOX; break;
    // Holds 0, 1 or 2 (greyed); a click only ticks or unticks it (the window does that).
    case three_state_box: style |= BS_3STATE; break;
    case count_label: style |= WS_BORDER; [[fallthrough]];
    case label: style |= SS_NOPREFIX | (control.right_aligned ? SS_RIGHT : SS_LEFT); break;
    }
    return style;
}

const wchar_t* class_of(form::ControlKind kind) {
    switch (kind) {
    case frame: return frame_class;
    case button:
    case check_box:
    case three_state_box: return WC_BUTTONW;
    case text_box: return WC_EDITW;
    case drop_down_list: return WC_COMBOBOXW;
    case label:
    case count_label: return WC_STATICW;
    }
    return WC_STATICW;
}

// The header box's value is its check state: 0 not ticked, 1 ticked, 2 greyed.
constexpr int greyed = BST_INDETERMINATE;

struct ControlCommand {
    std::u16string_view name;
    int notification;
    void (frm_dravik::*handler)();
};
constexpr ControlCommand control_commands[] = {
    {u"cmb_type", CBN_SELCHANGE, &frm_dravik::cmb_type_Click},
    {u"cmd_select", BN_CLICKED, &frm_dravik::cmd_select_Click},
    {u"cmd_ReadFileOpen", BN_CLICKED, &frm_dravik::cmd_ReadFileOpen_Click},
    {u"cmd_WriteFile", BN_CLICKED, &frm_dravik::cmd_WriteFile_Click},
};

struct MenuCommand {
    std::u16string_view name;
    void (frm_dravik::*handler)();
};
constexpr MenuCommand menu_commands[] = {
    {u"mnu_ReadfileOpen", &frm_dravik::mnu_readfileOpen_Click},
    {u"mnu_WriteFileOpen", &frm_dravik::mnu_WriteFileOpen_Click},
    {u"mnu_Select_FileRead", &frm_dravik::mnu_Select_FileRead_Click},
    {u"mnu_Select_FileWrite", &frm_dravik::mnu_Select_FileWrite_Click},
    {u"mnu_Version", &frm_dravik::mnu_Version_Click},
    {u"mnu_help", &frm_dravik::mnu_help_Click},
    {u"mnu_end", &frm_dravik::mnu_end_Click},
    {form::details_item, &frm_dravik::mnu_details_Click},
    {form::preview_item, &frm_dravik::mnu_preview_Click},
};

constexpr DWORD window_style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

}  // namespace

frm_dravik::frm_dravik(std::u16string program_dir)
    : program_dir_(std::move(program_dir)),
      services_(&own_services_),
      dialog_(&own_dialog_),
      sort_runner_(run_sort) {
    static const bool registered = [] {
        register_class(window_class, window_proc, 0, program_icon(SM_CXICON, SM_CYICON),
                       program_icon(SM_CXSMICON, SM_CYSMICON));
        register_class(frame_class, frame_proc, 2 * sizeof(LONG_PTR), nullptr, nullptr);
        return true;
    }();
    (void)registered;
    const std::u16string caption(form::window_caption);
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, window_class, wide(caption), window_style, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
    own_services_.set_owner(window_);
    own_dialog_.set_owner(window_);
    create_menu();
    create_controls();
    set_tab_order();
    preview_window_ = std::make_unique<PreviewWindow>(window_);
    preview_window_->on_closed = [this] {
        CheckMenuItem(GetMenu(window_), static_cast<UINT>(menu_id(form::preview_item)), MF_BYCOMMAND | MF_UNCHECKED);
    };
    apply_dpi(GetDpiForWindow(window_));
    // The result comes back to this window's thread as a message; the reader never touches a
    // window.
    preview_reader_ = std::make_unique<PreviewReader>([target = window_] {
        PostMessageW(target, preview_ready_message, 0, 0);
    });
    DragAcceptFiles(window_, TRUE);
}

frm_dravik::~frm_dravik() {
    preview_reader_.reset();  // nothing is posted to the window as it goes
    if (window_ != nullptr) {
        quit_on_destroy_ = false;
        DestroyWindow(window_);
    }
    for (const auto& [colour, handle] : brushes_) DeleteObject(handle);
    if (font_ != nullptr) DeleteObject(font_);
}

void frm_dravik::set_services(Services& services) { services_ = &services; }
void frm_dravik::set_dialog(CommonDialog& dialog) { dialog_ = &dialog; }
void frm_dravik::set_sort_runner(SortRunner runner) { sort_runner_ = std::move(runner); }

int frm_dravik::pixels(int twips) const {
    return MulDiv(twips, static_cast<int>(dpi_), form::twips_per_pixel * USER_DEFAULT_SCREEN_DPI);
}

void frm_dravik::create_controls() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    int id = first_control_id;
    for (const form::Control& description : form::controls()) {
        const std::u16string caption(description.caption);
        const DWORD extended = description.kind == text_box ? WS_EX_CLIENTEDGE : 0;
        HWND child = CreateWindowExW(extended, class_of(description.kind),
                                     description.kind == drop_down_list ? L"" : wide(caption),
                                     style_of(description), 0, 0, 0, 0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)),
                                     instance, nullptr);
        if (description.kind == frame) SetWindowLongPtrW(child, 0, reinterpret_cast<LONG_PTR>(&description));
        controls_.push_back({&description, child});
    }

    const auto find = [this](HWND& member, std::u16string_view name, int index = -1) {
        member = control(name, index);
    };
    form::bind_named_controls(*this, find);
    focus_ = txt_ReadFile;
}

HWND frm_dravik::control(std::u16string_view name, int index) const {
    for (const Built& built : controls_)
        if (built.description->name == name && built.description->index == index) return built.window;
    return nullptr;
}

int frm_dravik::menu_id(std::u16string_view name) {
    const auto items = form::menu();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].name == name) return first_menu_id + static_cast<int>(i);
    return 0;
}

void frm_dravik::create_menu() {
    HMENU bar = CreateMenu();
    std::vector<std::pair<std::u16string_view, HMENU>> menus;
    const auto items = form::menu();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const form::MenuItem& item = items[i];
        // Hidden items are left out: a menu bar cannot hide an item.
        if (!item.visible) continue;
        const std::u16string caption(item.caption);
        const auto id = static_cast<UINT_PTR>(first_menu_id + static_cast<int>(i));
        if (item.parent.empty()) {
            const bool has_items = std::any_of(items.begin(), items.end(), [&](const form::MenuItem& other) {
                return other.parent == item.name;
            });
            if (has_items) {
                HMENU menu = CreatePopupMenu();
                menus.emplace_back(item.name, menu);
                AppendMenuW(bar, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(menu), wide(caption));
            } else {
                AppendMenuW(bar, MF_STRING, id, wide(caption));
            }
            continue;
        }
        HMENU menu = nullptr;
        for (const auto& [name, candidate] : menus)
            if (name == item.parent) menu = candidate;
        if (menu == nullptr) continue;  // its menu is hidden
        if (item.caption.empty())
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuW(menu, MF_STRING, id, wide(caption));
    }
    SetMenu(window_, bar);
}

// Dialog navigation follows the order of the controls among their siblings: the Tab chain
// first, then the rest, and the frames at the bottom, so that they paint under the controls
// they hold.
void frm_dravik::set_tab_order() {
    std::vector<HWND> order;
    for (const form::Control* link : form::tab_chain()) order.push_back(control(link->name, link->index));
    for (const Built& built : controls_)
        if (built.description->tab_index < 0 && built.description->kind != frame) order.push_back(built.window);
    for (const Built& built : controls_)
        if (built.description->kind == frame) order.push_back(built.window);
    HWND after = HWND_TOP;
    for (HWND child : order) {
        SetWindowPos(child, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = child;
    }
}

void frm_dravik::apply_dpi(UINT dpi) {
    dpi_ = dpi;
    HFONT previous = font_;
    font_ = create_window_font(dpi);
    for (const Built& built : controls_) {
        SendMessageW(built.window, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        place_control(built);
    }
    if (preview_window_) preview_window_->set_font(font_, dpi);
    if (previous != nullptr) DeleteObject(previous);
    size_window();
}

void frm_dravik::size_window() {
    const form::Twips area = form::client_area_for(details_);
    const int width = pixels(area.width), height = pixels(area.height);
    RECT outer{0, 0, width, height};
    AdjustWindowRectExForDpi(&outer, window_style, TRUE, WS_EX_CONTROLPARENT, dpi_);
    SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The menu bar may take another height than the system reckons (or wrap): the client area
    // keeps its size.
    RECT client;
    GetClientRect(window_, &client);
    if (client.right != width || client.bottom != height)
        SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left + width - client.right,
                     outer.bottom - outer.top + height - client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    repaint();
}

// The controls are moved without painting (one paint afterwards rather than one per move), and
// the window clips its children: every one of them is painted anew, the frames at their new
// size among them.
void frm_dravik::repaint() {
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void frm_dravik::place_control(const Built& built) {
    const form::Control& description = *built.description;
    const form::Twips place = form::place_of(description, details_);
    int left = place.left;
    int top = place.top;
    if (const form::Control* frame = frame_of(description)) {
        left += form::place_of(*frame, details_).left;
        top += form::place_of(*frame, details_).top;
    }
    int width = pixels(place.width);
    int height = pixels(place.height);
    if (place.width == 0) {
        // Sizes itself to its caption; only its corner is placed.
        const SIZE size = text_size(built.window, font_, window_text(built.window));
        width = size.cx;
        height = size.cy;
    }
    if (description.kind == drop_down_list) {
        // The height given is that of the open list; the closed list's height follows its
        // selection field, which is set so that the closed list has the height described.
        MoveWindow(built.window, pixels(left), pixels(top), width,
                   height + MulDiv(list_drop_height_at_96_dpi, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI), FALSE);
        const auto closed_height = [&built] {
            RECT closed;
            GetWindowRect(built.window, &closed);
            return static_cast<int>(closed.bottom - closed.top);
        };
        // Some systems add to the field's height what they take from it: correct until it fits.
        auto field = static_cast<int>(SendMessageW(built.window, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
        for (int attempt = 0; attempt < 3 && closed_height() != height; ++attempt) {
            field += height - closed_height();
            SendMessageW(built.window, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
        }
        return;
    }
    MoveWindow(built.window, pixels(left), pixels(top), width, height, FALSE);
}

void frm_dravik::set_caption(HWND label, std::u16string_view caption) {
    const std::u16string text(caption);
    SetWindowTextW(label, wide(text));
    for (const Built& built : controls_)
        if (built.window == label && built.description->place.width == 0) place_control(built);
    repaint();
}

HBRUSH frm_dravik::brush(form::Colour colour) {
    for (const auto& [known, handle] : brushes_)
        if (known == colour) return handle;
    brushes_.emplace_back(colour, CreateSolidBrush(colour_ref(colour)));
    return brushes_.back().second;
}

// Labels and the header box show the colour of their frame unless they have their own.
HBRUSH frm_dravik::background_of(HWND child) {
    for (const Built& built : controls_) {
        if (built.window != child) continue;
        const form::Control& description = *built.description;
        if (description.background) return brush(*description.background);
        const form::Control* frame = frame_of(description);
        return brush(frame && frame->background ? *frame->background : form::window_grey);
    }
    return brush(form::window_grey);
}

void frm_dravik::select(HWND list, int index) {
    // An index that the list does not offer leaves it as it is.
    const auto count = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
    if (index < -1 || index >= count) return;
    const auto current = static_cast<int>(SendMessageW(list, CB_GETCURSEL, 0, 0));
    if (current == index) return;
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // The type switch runs also when the program sets the selection.
    if (list == cmb_type) cmb_type_Click();
}

bool frm_dravik::dialog_message(MSG& message) {
    if (window_ == nullptr) return false;
    // F5 anywhere in the window; the dialog navigation would swallow it otherwise.
    if (message.message == WM_KEYDOWN && message.wParam == VK_F5 &&
        (message.hwnd == window_ || IsChild(window_, message.hwnd))) {
        if (IsWindowEnabled(window_)) mnu_preview_Click();
        return true;
    }
    return IsDialogMessageW(window_, &message);
}

void frm_dravik::Form_Load(const CommandLineStart& start) {
    // Centred on the screen the window is on, with its outer size.
    RECT outer;
    GetWindowRect(window_, &outer);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& screen = monitor.rcMonitor;
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    SetWindowPos(window_, nullptr, screen.left + (screen.right - screen.left - width) / 2,
                 screen.top + (screen.bottom - screen.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    for (const Built& built : controls_) {
        if (built.description->kind != drop_down_list) continue;
        for (const auto item : built.description->items) {
            const std::u16string text(item);
            SendMessageW(built.window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(text)));
        }
        select(built.window, built.description->selected);
    }
    focus_ = txt_ReadFile;
    SetFocus(txt_ReadFile);

    if (!start.given) return;
    if (!is_existing_file(start.pattern_file)) {
        services_->message(pattern_missing_message);
        end_status_ = 1;
        return;
    }
    Fields fields = read_fields();
    const bool loaded = load_pattern_file(start.pattern_file, fields, *services_);
    write_fields(fields);
    if (loaded) show_details_for(fields);
    // A pattern that did not load leaves nothing worth sorting.
    if (start.run && loaded) cmd_select_Click();
}

Fields frm_dravik::read_fields() const {
    const auto selection = [](HWND list) {
        return static_cast<std::int16_t>(SendMessageW(list, CB_GETCURSEL, 0, 0));
    };
    Fields fields;
    fields.input_file = window_text(txt_ReadFile);
    fields.output_file = window_text(txt_WriteFile);
    fields.type_index = selection(cmb_type);
    fields.record_length = window_text(txt_RecordLength);
    fields.header = static_cast<std::int16_t>(SendMessageW(chk_hyoudai, BM_GETCHECK, 0, 0));
    for (std::size_t row = 0; row < key_rows; ++row) {
        fields.key_start[row] = window_text(txt_ichi[row]);
        fields.key_length[row] = window_text(txt_len[row]);
        fields.key_order[row] = selection(cmb_sort[row]);
        fields.key_type[row] = selection(cmb_keytype[row]);
        const auto ticked = [](HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; };
        fields.key_fold[row] = static_cast<std::int16_t>((ticked(chk_width[row]) ? fold_width : 0) |
                                                         (ticked(chk_kana[row]) ? fold_kana : 0) |
                                                         (ticked(chk_case[row]) ? fold_case : 0));
    }
    fields.encoding = selection(cmb_encoding);
    fields.pattern_file = window_text(txt_pattern);
    return fields;
}

void frm_dravik::write_fields(const Fields& fields) {
    const auto set_text = [](HWND edit, const std::u16string& text) { SetWindowTextW(edit, wide(text)); };
    set_text(txt_ReadFile, fields.input_file);
    set_text(txt_WriteFile, fields.output_file);
    select(cmb_type, fields.type_index);
    set_text(txt_RecordLength, fields.record_length);
    // A value that the box does not offer leaves it as it is.
    if (fields.header >= 0 && fields.header <= greyed)
        SendMessageW(chk_hyoudai, BM_SETCHECK, static_cast<WPARAM>(fields.header), 0);
    for (std::size_t row = 0; row < key_rows; ++row) {
        set_text(txt_ichi[row], fields.key_start[row]);
        set_text(txt_len[row], fields.key_length[row]);
        select(cmb_sort[row], fields.key_order[row]);
        select(cmb_keytype[row], fields.key_type[row]);
        const auto tick = [](HWND box, bool on) {
            SendMessageW(box, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
        };
        tick(chk_width[row], (fields.key_fold[row] & fold_width) != 0);
        tick(chk_kana[row], (fields.key_fold[row] & fold_kana) != 0);
        tick(chk_case[row], (fields.key_fold[row] & fold_case) != 0);
    }
    select(cmb_encoding, fields.encoding);
    set_text(txt_pattern, fields.pattern_file);
    // Lists and boxes set by the program do not tell the window.
    enable_controls();
    field_changed();
}

std::u16string frm_dravik::type_text() const {
    std::u16string type;
    const auto index = SendMessageW(cmb_type, CB_GETCURSEL, 0, 0);
    if (index != CB_ERR) {
        type.resize(static_cast<std::size_t>(SendMessageW(cmb_type, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0)) + 1);
        type.resize(static_cast<std::size_t>(SendMessageW(cmb_type, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                                          reinterpret_cast<LPARAM>(type.data()))));
    }
    return type;
}

void frm_dravik::cmb_type_Click() {
    set_caption(lbl_ichi, form::type_arrangement(type_text()).position_caption);
    arrange_controls();
}

void frm_dravik::arrange_controls() {
    const std::u16string type = type_text();
    for (const Built& built : controls_) {
        ShowWindow(built.window, form::is_shown(*built.description, type, details_) ? SW_SHOW : SW_HIDE);
        place_control(built);
    }
    enable_controls();
    size_window();
}

void frm_dravik::enable_controls() {
    const Fields fields = read_fields();
    for (const Built& built : controls_) EnableWindow(built.window, form::is_enabled(*built.description, details_, fields));
}

void frm_dravik::mnu_details_Click() {
    details_ = !details_;
    CheckMenuItem(GetMenu(window_), static_cast<UINT>(menu_id(form::details_item)),
                  MF_BYCOMMAND | (details_ ? MF_CHECKED : MF_UNCHECKED));
    arrange_controls();
}

void frm_dravik::show_details_for(const Fields& fields) {
    if (fields.needs_details() && !details_) mnu_details_Click();
}

void frm_dravik::mnu_preview_Click() {
    const bool show = !preview_window_->shown();
    CheckMenuItem(GetMenu(window_), static_cast<UINT>(menu_id(form::preview_item)),
                  MF_BYCOMMAND | (show ? MF_CHECKED : MF_UNCHECKED));
    if (!show) {
        ShowWindow(preview_window_->hwnd(), SW_HIDE);
        return;
    }
    RECT outer, framed;
    GetWindowRect(window_, &outer);
    GetWindowRect(preview_window_->hwnd(), &framed);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
    const auto screen_rect = [](const RECT& r) { return ScreenRect{r.left, r.top, r.right - r.left, r.bottom - r.top}; };
    const ScreenRect place = preview_place(screen_rect(outer), framed.right - framed.left, framed.bottom - framed.top,
                                           screen_rect(monitor.rcWork));
    SetWindowPos(preview_window_->hwnd(), nullptr, place.left, place.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The keyboard stays in this window, so that F5 hides it again.
    ShowWindow(preview_window_->hwnd(), SW_SHOWNOACTIVATE);
    preview_reader_->request(read_fields());
}

void frm_dravik::field_changed() {
    if (!preview_window_ || !preview_window_->shown()) return;
    preview_debounce_.changed(Debounce::Clock::now());
    preview_timer_Timer();
}

void frm_dravik::preview_timer_Timer() {
    KillTimer(window_, preview_timer_id);
    const auto now = Debounce::Clock::now();
    if (preview_debounce_.due(now)) {
        preview_reader_->request(read_fields());
    } else if (const auto remaining = preview_debounce_.remaining(now)) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*remaining);
        SetTimer(window_, preview_timer_id, static_cast<UINT>(wait.count()), nullptr);
    }
}

void frm_dravik::drop(HDROP files) {
    std::vector<std::u16string> paths(DragQueryFileW(files, 0xFFFFFFFF, nullptr, 0));
    for (UINT i = 0; i < paths.size(); ++i) {
        std::u16string& path = paths[i];
        path.resize(DragQueryFileW(files, i, nullptr, 0) + 1);
        path.resize(DragQueryFileW(files, i, reinterpret_cast<wchar_t*>(path.data()), static_cast<UINT>(path.size())));
    }
    POINT at{};
    DragQueryPoint(files, &at);
    DragFinish(files);
    RECT output;
    GetWindowRect(txt_WriteFile, &output);
    MapWindowPoints(HWND_DESKTOP, window_, reinterpret_cast<POINT*>(&output), 2);
    const bool on_output = (GetWindowLongW(txt_WriteFile, GWL_STYLE) & WS_VISIBLE) != 0 && PtInRect(&output, at);
    Fields fields = read_fields();
    const DropOutcome outcome = drop_files(paths, on_output, fields, *services_);
    if (outcome == DropOutcome::refused) return;
    write_fields(fields);
    if (outcome == DropOutcome::pattern) show_details_for(fields);
}

void frm_dravik::cmd_select_Click() {
    if (run_sort_command(*this, *services_, sort_runner_)) close();
}

void frm_dravik::show_output_file(std::u16string_view name) {
    const std::u16string text(name);
    SetWindowTextW(txt_WriteFile, wide(text));
}

void frm_dravik::set_busy(bool busy) {
    sorting_ = busy;  // while set, a close request waits for the job to stop
    if (busy) {
        HWND focused = GetFocus();
        if (focused != nullptr && IsChild(window_, focused)) focus_ = focused;
        EnableWindow(window_, FALSE);
        set_caption(lbl_ReadCount, form::control(u"lbl_ReadCount").caption);
        set_caption(lbl_WriteCount, form::control(u"lbl_WriteCount").caption);
        // Shows the window disabled at once.
        RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        return;
    }
    EnableWindow(window_, TRUE);
    if (focus_ != nullptr && IsWindow(focus_)) SetFocus(focus_);
}

void frm_dravik::cmd_ReadFileOpen_Click() { mnu_readfileOpen_Click(); }
void frm_dravik::cmd_WriteFile_Click() { mnu_WriteFileOpen_Click(); }

void frm_dravik::mnu_readfileOpen_Click() {
    Fields fields = read_fields();
    if (choose_input_file(fields, *dialog_, program_dir_)) write_fields(fields);
}

void frm_dravik::mnu_WriteFileOpen_Click() {
    Fields fields = read_fields();
    if (choose_output_file(fields, *dialog_, program_dir_)) write_fields(fields);
}

void frm_dravik::mnu_Select_FileRead_Click() {
    Fields fields = read_fields();
    const bool loaded = load_pattern(fields, *dialog_, *services_, program_dir_);
    write_fields(fields);
    if (loaded) show_details_for(fields);
}

void frm_dravik::mnu_Select_FileWrite_Click() {
    Fields fields = read_fields();
    save_pattern(fields, *dialog_, *services_, program_dir_);
    write_fields(fields);
}

void frm_dravik::mnu_Version_Click() { services_->message(program_version_text()); }

void frm_dravik::mnu_help_Click() { services_->message(help_text(), true); }

void frm_dravik::mnu_end_Click() { close(); }

void frm_dravik::close() { SendMessageW(window_, WM_CLOSE, 0, 0); }

bool frm_dravik::Form_QueryUnload() {
    if (sorting_) {
        // The job stops at its next yield; the window closes once it has unwound.
        close_requested_ = true;
        return false;
    }
    if (!end_status_) end_status_ = 0;
    return true;
}

void frm_dravik::command(int id, int notification, HWND from) {
    if (from == nullptr) {
        for (const MenuCommand& entry : menu_commands)
            if (menu_id(entry.name) == id) (this->*entry.handler)();
        return;
    }
    for (const Built& built : controls_) {
        if (built.window != from) continue;
        const form::ControlKind kind = built.description->kind;
        if ((kind == text_box && notification == EN_CHANGE) ||
            (kind == drop_down_list && notification == CBN_SELCHANGE) ||
            ((kind == check_box || kind == three_state_box) && notification == BN_CLICKED))
            field_changed();
        // A row's fold boxes follow its type.
        if (built.description->name == u"cmb_keytype" && notification == CBN_SELCHANGE) enable_controls();
    }
    if (from == chk_hyoudai && notification == BN_CLICKED) {
        // Greyed or not, a click ticks an unticked box and unticks a ticked one.
        const auto state = SendMessageW(chk_hyoudai, BM_GETCHECK, 0, 0);
        SendMessageW(chk_hyoudai, BM_SETCHECK, state == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
        return;
    }
    for (const ControlCommand& entry : control_commands)
        if (entry.notification == notification && control(entry.name) == from) (this->*entry.handler)();
}

LRESULT CALLBACK frm_dravik::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<frm_dravik*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<frm_dravik*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
}

LRESULT frm_dravik::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    HWND const self = window_;  // window_ is cleared as the window goes
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wparam);
        if (id == IDOK) {
            // Enter presses the focused button, as in a dialog.
            HWND focused = GetFocus();
            if ((SendMessageW(focused, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0)
                SendMessageW(focused, BM_CLICK, 0, 0);
            return 0;
        }
        if (id == IDCANCEL) return 0;
        command(id, HIWORD(wparam), reinterpret_cast<HWND>(lparam));
        return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        HWND child = reinterpret_cast<HWND>(lparam);
        // Text boxes that cannot be edited also ask here; they keep the system's colours.
        wchar_t class_name[16]{};
        GetClassNameW(child, class_name, static_cast<int>(std::size(class_name)));
        if (lstrcmpiW(class_name, WC_EDITW) == 0) break;
        auto* dc = reinterpret_cast<HDC>(wparam);
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(background_of(child));
    }
    case WM_ERASEBKGND: {
        RECT area;
        GetClientRect(window_, &area);
        FillRect(reinterpret_cast<HDC>(wparam), &area, brush(form::window_grey));
        return 1;
    }
    case WM_SETCURSOR:
        if (sorting_ || own_services_.busy()) {
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            return TRUE;
        }
        break;
    case WM_ACTIVATE:
        // The focus leaves with the window and comes back to where it was.
        if (LOWORD(wparam) == WA_INACTIVE) {
            HWND focused = GetFocus();
            if (focused != nullptr && IsChild(window_, focused)) focus_ = focused;
        } else if (focus_ != nullptr && IsWindowEnabled(window_)) {
            SetFocus(focus_);
        }
        return 0;
    case WM_DPICHANGED: {
        apply_dpi(HIWORD(wparam));
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case preview_ready_message:
        if (auto preview = preview_reader_->take()) preview_window_->show_preview(std::move(*preview));
        return 0;
    case WM_TIMER:
        if (wparam == preview_timer_id) preview_timer_Timer();
        return 0;
    case WM_DROPFILES:
        drop(reinterpret_cast<HDROP>(wparam));
        return 0;
    case WM_CLOSE:
        // The close box, the system menu, the exit item and the system alike.
        if (Form_QueryUnload()) DestroyWindow(window_);
        return 0;
    case WM_DESTROY:
        if (quit_on_destroy_) PostQuitMessage(end_status_.value_or(0));
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        window_ = nullptr;
        own_services_.set_owner(nullptr);
        own_dialog_.set_owner(nullptr);
        break;
    default: break;
    }
    return DefWindowProcW(self, message, wparam, lparam);
}

}  // namespace dravik
