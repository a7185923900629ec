/*
 * Builds the main window from the toolkit-free form's tables of controls and menu items and
 * carries traffic both ways: Win32 messages become calls on the form, and the form's requests
 * become calls on windows. Construction creates menu and controls without sizes, orders them, then
 * lets apply_dpi give them font, place and size. Messages reach handle through window_proc, and
 * handle passes notifications to command. Places stay in twips beside the window handles, so a
 * change of DPI recomputes pixels from them rather than scaling pixels again. Another thread's
 * only way in is a posted message.
 */
#include <dravik/win32/frm_dravik.hpp>

#include <dravik/pattern/window_patterns.hpp>

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <stdexcept>
#include <string>

namespace dravik {
namespace {

constexpr wchar_t window_class[] = L"frm_dravik";
constexpr wchar_t frame_class[] = L"dravik_frame";
constexpr int first_control_id = 100;  // clear of IDOK and IDCANCEL
// A menu item's id is this plus its position in form::menu(); create_menu and menu_id add it, and
// command subtracts it.
constexpr int first_menu_id = 1000;
constexpr int list_drop_height_at_96_dpi = 120;  // the open list of a drop-down list
constexpr int frame_caption_left = 8;
// The reader's thread tells the window that a preview waits.
constexpr UINT preview_ready_message = WM_APP + 1;
constexpr UINT_PTR preview_timer_id = 1;

using enum form::ControlKind;

// RGB packs the three parts into the COLORREF that GDI takes.
COLORREF colour_ref(form::Colour colour) { return RGB(colour.red, colour.green, colour.blue); }

// The menu item whose shortcut is function key `key` ("F1" … "F12"); null for any other key.
const form::MenuItem* item_on_key(WPARAM key) {
    // The virtual key codes of F1 to F12 are consecutive, so the subtraction below gives the
    // number on the key: VK_F5 gives 5 and the name "F5".
    if (key < VK_F1 || key > VK_F12) return nullptr;
    const std::string number = std::to_string(key - VK_F1 + 1);
    // The digits are ASCII, so copying them one by one into UTF-16 units is a valid conversion.
    const std::u16string name = u"F" + std::u16string(number.begin(), number.end());
    for (const form::MenuItem& item : form::menu())
        if (item.shortcut == name) return &item;
    return nullptr;
}

// Null means that the control lies directly on the window. Otherwise its place counts from the
// frame's corner, which place_control has to add.
const form::Control* frame_of(const form::Control& control) {
    return control.parent.empty() ? nullptr : &form::control(control.parent);
}

// Measures in pixels. A DC from GetDC does not carry the control's font, so the font is selected
// for the measurement and taken out again before the DC is released.
SIZE text_size(HWND window, HFONT font, std::u16string_view text) {
    HDC dc = GetDC(window);
    const HGDIOBJ previous = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t*>(text.data()), static_cast<int>(text.size()), &size);
    // An empty text has no extent; the height of the font stands in, so that an empty label is
    // still one line high, with width 0.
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
    // The class has two pointer-sized slots of extra bytes: the first holds the control's
    // description, the second this font. DefWindowProcW keeps no font, so the frame must do so
    // itself. The redraw flag is ignored, since apply_dpi repaints afterwards.
    case WM_SETFONT: SetWindowLongPtrW(frame, sizeof(LONG_PTR), static_cast<LONG_PTR>(wparam)); return 0;
    case WM_GETFONT: return GetWindowLongPtrW(frame, sizeof(LONG_PTR));
    // Claims the background as erased, because WM_PAINT fills the whole area anyway; erasing first
    // would only flicker.
    case WM_ERASEBKGND: return 1;
    // Lets the mouse through to the window beneath, so that the frame takes no clicks.
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(frame, &paint);
        RECT area;
        GetClientRect(frame, &area);
        // Must be set before the first paint. create_controls stores it straight after creation,
        // while the frame still has no size and nothing to paint.
        const auto* control = reinterpret_cast<const form::Control*>(GetWindowLongPtrW(frame, 0));
        HBRUSH fill = CreateSolidBrush(colour_ref(control->background.value_or(form::window_grey)));
        FillRect(dc, &area, fill);
        const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(GetWindowLongPtrW(frame, sizeof(LONG_PTR))));
        SIZE caption{};
        GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t*>(control->caption.data()),
                              static_cast<int>(control->caption.size()), &caption);
        RECT edge = area;
        // Runs the top edge through the middle of the caption: a caption 16 pixels high puts it at
        // 8.
        edge.top = caption.cy / 2;
        DrawEdge(dc, &edge, EDGE_ETCHED, BF_RECT);
        // Wipes the edge behind the caption, with 2 pixels to spare on either side. A caption 60
        // wide clears 8 to 72, and its text runs from 10 to 70.
        RECT behind{frame_caption_left, 0, frame_caption_left + caption.cx + 4, caption.cy};
        FillRect(dc, &behind, fill);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        TextOutW(dc, frame_caption_left + 2, 0, reinterpret_cast<const wchar_t*>(control->caption.data()),
                 static_cast<int>(control->caption.size()));
        // The font belongs to the main window and is only put back; the brush was made for this
        // paint and is deleted here.
        SelectObject(dc, previous);
        DeleteObject(fill);
        EndPaint(frame, &paint);
        return 0;
    }
    default: return DefWindowProcW(frame, message, wparam, lparam);
    }
}

// No background brush is given, so a window procedure registered here has to paint its own
// background. Extra bytes start as zero.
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
    // WS_CLIPSIBLINGS keeps a frame from painting over the controls that lie above it as siblings.
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
    if (control.visible) style |= WS_VISIBLE;
    if (!control.enabled) style |= WS_DISABLED;
    // A negative tab index keeps a control out of the Tab chain; set_tab_order makes the same
    // distinction.
    if (control.tab_index >= 0) style |= WS_TABSTOP;
    switch (control.kind) {
    case frame: break;
    case button: style |= BS_PUSHBUTTON; break;
    case text_box: style |= ES_AUTOHSCROLL; break;
    case drop_down_list: style |= CBS_DROPDOWNLIST | WS_VSCROLL; break;
    case check_box: style |= BS_AUTOCHECKBOX; break;
    // Holds 0, 1 or 2 (greyed); a click only ticks or unticks it (the window does that).
    case three_state_box: style |= BS_3STATE; break;
    // A count label is a label with a border, so it goes on to take the label's styles as well.
    case count_label: style |= WS_BORDER; [[fallthrough]];
    // SS_NOPREFIX shows an ampersand as it is instead of underlining the next letter.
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

// Turns edges into corner and size: left 100, top 50, right 400, bottom 250 becomes 100, 50, 300,
// 200.
ScreenRect screen_rect(const RECT& rect) {
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

ScreenRect window_rect(HWND window) {
    RECT outer;
    GetWindowRect(window, &outer);
    return screen_rect(outer);
}

// The screen a window is on, or the nearest.
MONITORINFO monitor_of(HWND window) {
    MONITORINFO monitor{};
    // GetMonitorInfoW fails unless the size is filled in first.
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    return monitor;
}

// Without a sizing border or a maximize box the user cannot resize the window; size_window decides
// its size. It also reckons with this same style, so creation and calculation must go on sharing
// it.
constexpr DWORD window_style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

}  // namespace

frm_dravik::frm_dravik(std::u16string program_dir, CommandLineStart start)
    : form(*this, std::make_unique<WindowPatterns>(std::move(start)), std::move(program_dir)) {
    // The form gets its services and dialog before there is a window; their owner follows once the
    // window exists.
    form.set_services(own_services_);
    form.set_dialog(own_dialog_);
    // A static initialiser runs once per process, so a second window does not register the classes
    // again.
    static const bool registered = [] {
        register_class(window_class, window_proc, 0, program_icon(SM_CXICON, SM_CYICON),
                       program_icon(SM_CXSMICON, SM_CYSMICON));
        register_class(frame_class, frame_proc, 2 * sizeof(LONG_PTR), nullptr, nullptr);
        return true;
    }();
    (void)registered;
    const std::u16string caption(form::window_caption);
    // The last argument brings this object to window_proc, which sets window_ on WM_NCCREATE.
    // Messages therefore reach handle while this call still runs, before a control or the preview
    // window exists. The window starts hidden, and its size here is provisional.
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, window_class, wide(caption), window_style, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
    // The result of the preview comes back to this window's thread as a message; the reader
    // never touches a window.
    preview_target_ = window_;
    own_services_.set_owner(window_);
    own_dialog_.set_owner(window_);
    // The order matters: set_tab_order needs the controls, and apply_dpi needs the controls, the
    // menu and the preview window, because it hands out the first font, places the controls and
    // fits the window around its client area.
    create_menu();
    create_controls();
    set_tab_order();
    preview_window_ = std::make_unique<PreviewWindow>(window_);
    preview_window_->on_closed = [this] { form.preview_closed(); };
    apply_dpi(GetDpiForWindow(window_));
    DragAcceptFiles(window_, TRUE);
}

frm_dravik::~frm_dravik() {
    // window_ is already null if the user closed the window. Otherwise the window goes here
    // without posting WM_QUIT, since only the object is ending, not necessarily the program.
    // Brushes and font are deleted after it, as its controls use them until they are destroyed.
    if (window_ != nullptr) {
        quit_on_destroy_ = false;
        DestroyWindow(window_);
    }
    for (const auto& [colour, handle] : brushes_) DeleteObject(handle);
    if (font_ != nullptr) DeleteObject(font_);
}

int frm_dravik::pixels(int twips) const {
    // MulDiv rounds to the nearest pixel and multiplies in 64 bits, so large lengths do not
    // overflow. A length of 10 pixels at 96 DPI comes out as 15 at 144.
    return MulDiv(twips, static_cast<int>(dpi_), form::twips_per_pixel * USER_DEFAULT_SCREEN_DPI);
}

// Creates the controls with no size, since place_control needs a font and a DPI first. The windows
// are all direct children of the main window, frames included.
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
        // Keeps the address of the description, as controls_ does below. The table must therefore
        // outlive the window, and built can tell controls apart by address.
        if (description.kind == frame) SetWindowLongPtrW(child, 0, reinterpret_cast<LONG_PTR>(&description));
        // The place is a copy, because arrange may change it while the description stays as it is.
        controls_.push_back({&description, child, description.place});
    }

    // Hands the form's binder a way to fill the handle members by name; a control without an index
    // is looked up with -1. A name that is not found leaves its member null.
    const auto find = [this](HWND& member, std::u16string_view name, int index = -1) {
        member = control(name, index);
    };
    form::bind_named_controls(*this, find);
    // The first activation of the window puts the keyboard here.
    focus_ = txt_ReadFile;
}

// Both name and index must match; null if no control has them.
HWND frm_dravik::control(std::u16string_view name, int index) const {
    for (const Built& built : controls_)
        if (built.description->name == name && built.description->index == index) return built.window;
    return nullptr;
}

// The position counts hidden items too, so that command can use it as an index directly: the third
// item has id 1002. An unknown name gives 0, which lies below the items' ids.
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
    // A single pass, so a menu must come before its items in the table. Only top-level items are
    // entered in menus, which makes the menus one level deep.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const form::MenuItem& item = items[i];
        // Hidden items are left out: a menu bar cannot hide an item.
        if (!item.visible) continue;
        const std::u16string caption(item.caption);
        const auto id = static_cast<UINT_PTR>(first_menu_id + static_cast<int>(i));
        if (item.parent.empty()) {
            // A top-level item that others name as parent opens a menu and sends no command; one
            // without items is a command on the bar itself.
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
        // An item without a caption stands for a separator line.
        if (item.caption.empty())
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuW(menu, MF_STRING, id, wide(caption));
    }
    // From here the window owns the bar and its menus and destroys them with itself.
    SetMenu(window_, bar);
}

// Dialog navigation follows the order of the controls among their siblings: the Tab chain
// first, then the rest, and the frames at the bottom, so that they paint under the controls
// they hold.
void frm_dravik::set_tab_order() {
    std::vector<HWND> order;
    // The chain alone places the controls that have a tab index; the next loop takes those without
    // one and leaves the frames for last.
    for (const form::Control* link : form::tab_chain()) order.push_back(control(link->name, link->index));
    for (const Built& built : controls_)
        if (built.description->tab_index < 0 && built.description->kind != frame) order.push_back(built.window);
    for (const Built& built : controls_)
        if (built.description->kind == frame) order.push_back(built.window);
    // Each window is put directly below the one before it, so the list runs from the top of the
    // stacking order to the bottom.
    HWND after = HWND_TOP;
    for (HWND child : order) {
        SetWindowPos(child, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = child;
    }
}

// dpi_ and font_ change first because place_control uses both: pixels converts with the one, and
// labels that fit their caption are measured with the other.
void frm_dravik::apply_dpi(UINT dpi) {
    dpi_ = dpi;
    HFONT previous = font_;
    font_ = create_window_font(dpi);
    for (const Built& built : controls_) {
        // The font goes in before the control is placed, as it alters the height of a closed
        // drop-down list.
        SendMessageW(built.window, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        place_control(built);
    }
    if (preview_window_) preview_window_->set_font(font_, dpi);
    // Controls hold the font's handle, not a copy, so the old font may go only after they and the
    // preview window have the new one.
    if (previous != nullptr) DeleteObject(previous);
    size_window();
}

void frm_dravik::size_window() {
    const form::Twips area = client_area_;
    const int width = pixels(area.width), height = pixels(area.height);
    // Starts from the client area wanted and lets the system add caption, borders and one line of
    // menu.
    RECT outer{0, 0, width, height};
    AdjustWindowRectExForDpi(&outer, window_style, TRUE, WS_EX_CONTROLPARENT, dpi_);
    SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The menu bar may take another height than the system reckons (or wrap): the client area
    // keeps its size.
    RECT client;
    // The difference is added to the outer size. If 400 pixels of height were wanted and a wrapped
    // menu left 380, the second call makes the window 20 higher.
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

// Compares addresses, not contents: the caller must pass the description from the form's own
// table, as a copy of it would throw.
const frm_dravik::Built& frm_dravik::built(const form::Control& control) const {
    for (const Built& candidate : controls_)
        if (candidate.description == &control) return candidate;
    throw std::out_of_range("the window has no control of that description");
}

void frm_dravik::place_control(const Built& built) {
    const form::Control& description = *built.description;
    const form::Twips place = built.place;
    int left = place.left;
    int top = place.top;
    if (const form::Control* frame = frame_of(description)) {
        // Adds the frame's corner in twips, before conversion, so that rounding happens once. The
        // frame's current place is used, not the one in its description, because arrange may have
        // moved it.
        left += this->built(*frame).place.left;
        top += this->built(*frame).place.top;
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
        // If the closed list is 24 high and 20 is wanted, a field of 18 becomes 14. Three attempts
        // at most, so a list that will not fit cannot hold up the window.
        for (int attempt = 0; attempt < 3 && closed_height() != height; ++attempt) {
            field += height - closed_height();
            SendMessageW(built.window, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
        }
        return;
    }
    // Moves without painting; size_window and set_text repaint after placing.
    MoveWindow(built.window, pixels(left), pixels(top), width, height, FALSE);
}

// One brush per colour, made on first use and kept until the destructor. Callers must not delete
// it, and the brushes returned for WM_CTLCOLORSTATIC have to outlive the message.
HBRUSH frm_dravik::brush(form::Colour colour) {
    for (const auto& [known, handle] : brushes_)
        if (known == colour) return handle;
    brushes_.emplace_back(colour, CreateSolidBrush(colour_ref(colour)));
    return brushes_.back().second;
}

// Labels and the header box show the colour of their frame unless they have their own.
HBRUSH frm_dravik::background_of(HWND child) {
    // The control's own colour comes first, then its frame's, then the window's grey, which also
    // serves a window that is not in the list.
    for (const Built& built : controls_) {
        if (built.window != child) continue;
        const form::Control& description = *built.description;
        if (description.background) return brush(*description.background);
        const form::Control* frame = frame_of(description);
        return brush(frame && frame->background ? *frame->background : form::window_grey);
    }
    return brush(form::window_grey);
}

// True means that the message has been dealt with and must not be dispatched again. After the
// window is destroyed the answer is false.
bool frm_dravik::dialog_message(MSG& message) {
    if (window_ == nullptr) return false;
    // A menu item's function key (F1, F5) anywhere in the window; the dialog navigation would
    // swallow it otherwise, and F1 would become the system's WM_HELP.
    if (message.message == WM_KEYDOWN && (message.hwnd == window_ || IsChild(window_, message.hwnd)))
        if (const form::MenuItem* item = item_on_key(message.wParam)) {
            // While the window is disabled the key is swallowed without choosing the item.
            if (IsWindowEnabled(window_)) form.menu_chosen(item->name);
            return true;
        }
    return IsDialogMessageW(window_, &message);
}

std::u16string frm_dravik::text(const form::Control& control) const { return window_text(built(control).window); }

void frm_dravik::set_text(const form::Control& control, std::u16string_view text) {
    const Built& target = built(control);
    const std::u16string value(text);
    // SetWindowTextW sends EN_CHANGE before it returns. The flag makes command pass over it, so
    // that a text set by the program does not count as the user's change.
    writing_ = true;
    SetWindowTextW(target.window, wide(value));
    writing_ = false;
    if (control.place.width == 0) {
        place_control(target);  // a label that sizes itself to its caption
        repaint();
    }
}

void frm_dravik::add_items(const form::Control& list) {
    // Appends to what the list holds, in the table's order, since the list has no sorting style;
    // the positions thus match the indices that index and set_index use.
    for (const auto item : list.items) {
        const std::u16string text(item);
        SendMessageW(built(list).window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(text)));
    }
}

std::int16_t frm_dravik::index(const form::Control& list) const {
    // With nothing selected the answer is CB_ERR, -1, which survives the narrowing.
    return static_cast<std::int16_t>(SendMessageW(built(list).window, CB_GETCURSEL, 0, 0));
}

void frm_dravik::set_index(const form::Control& list, std::int16_t index) {
    // An index of -1 clears the selection. CB_SETCURSEL sends no CBN_SELCHANGE, so the form is not
    // told of its own change.
    SendMessageW(built(list).window, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// A box's check state is its state: BST_UNCHECKED 0, BST_CHECKED 1, BST_INDETERMINATE 2.
std::int16_t frm_dravik::state(const form::Control& box) const {
    return static_cast<std::int16_t>(SendMessageW(built(box).window, BM_GETCHECK, 0, 0));
}

void frm_dravik::set_state(const form::Control& box, std::int16_t state) {
    // Sends no BN_CLICKED, so control_changed does not run for a state set from here.
    SendMessageW(built(box).window, BM_SETCHECK, static_cast<WPARAM>(state), 0);
}

void frm_dravik::arrange(const form::Control& control, bool shown, form::Twips place) {
    for (Built& target : controls_) {
        if (target.description != &control) continue;
        ShowWindow(target.window, shown ? SW_SHOW : SW_HIDE);
        // Stored before placing, and kept for the next change of DPI. The controls in a frame are
        // its siblings, so moving the frame here does not carry them along; they follow when they
        // are placed themselves.
        target.place = place;
        place_control(target);
    }
}

void frm_dravik::enable(const form::Control& control, bool enabled) { EnableWindow(built(control).window, enabled); }

void frm_dravik::set_client_area(form::Twips area) {
    // Kept in twips, so that apply_dpi can size the window anew from it.
    client_area_ = area;
    size_window();
}

void frm_dravik::set_item_checked(std::u16string_view menu_item, bool checked) {
    // MF_BYCOMMAND searches the submenus too. A hidden item was never added to the menu, so
    // checking it changes nothing.
    CheckMenuItem(GetMenu(window_), static_cast<UINT>(menu_id(menu_item)),
                  MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void frm_dravik::focus(const form::Control& control) {
    // Remembered as well as set, so that activating or enabling the window later brings the
    // keyboard back to this control.
    focus_ = built(control).window;
    SetFocus(focus_);
}

ScreenRect frm_dravik::outer_frame() const { return window_rect(window_); }

ScreenRect frm_dravik::screen_area() const { return screen_rect(monitor_of(window_).rcMonitor); }

// The work area leaves out the taskbar, which screen_area includes.
ScreenRect frm_dravik::work_area() const { return screen_rect(monitor_of(window_).rcWork); }

void frm_dravik::move_window(int left, int top) {
    // Takes screen pixels, unlike the places of controls, which are twips.
    SetWindowPos(window_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void frm_dravik::set_window_enabled(bool enabled) {
    // Also makes WM_SETCURSOR show the hourglass while the window is disabled.
    disabled_ = !enabled;
    if (!enabled) {
        HWND focused = GetFocus();
        // Noted before the window is disabled, because disabling it takes the focus away.
        if (focused != nullptr && IsChild(window_, focused)) focus_ = focused;
        EnableWindow(window_, FALSE);
        return;
    }
    EnableWindow(window_, TRUE);
    // Only after enabling, since a disabled window cannot take the focus.
    if (focus_ != nullptr && IsWindow(focus_)) SetFocus(focus_);
}

void frm_dravik::repaint_now() {
    // RDW_UPDATENOW paints before the call returns, whereas repaint leaves it to the message loop;
    // the window is thus up to date even if no messages are processed for a while.
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// Takes the same way as the close box, so the form can still refuse. The message is sent, not
// posted: on return the window may be gone and window_ null.
void frm_dravik::close_window() { SendMessageW(window_, WM_CLOSE, 0, 0); }

ScreenRect frm_dravik::preview_frame() const { return window_rect(preview_window_->hwnd()); }

bool frm_dravik::preview_shown() const { return preview_window_ && preview_window_->shown(); }

void frm_dravik::show_preview_window(int left, int top) {
    // Moves the window before showing it, so that it does not appear at its old position first.
    SetWindowPos(preview_window_->hwnd(), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The keyboard stays in this window, so that F5 hides it again.
    ShowWindow(preview_window_->hwnd(), SW_SHOWNOACTIVATE);
}

void frm_dravik::hide_preview_window() { ShowWindow(preview_window_->hwnd(), SW_HIDE); }

void frm_dravik::show_preview(Preview preview) { preview_window_->show_preview(std::move(preview)); }

void frm_dravik::arm_timer(std::chrono::milliseconds delay) {
    // Arming again under the same id replaces the waiting timer, so the delay starts over and one
    // tick follows the last call.
    SetTimer(window_, preview_timer_id, static_cast<UINT>(delay.count()), nullptr);
}

// Posting returns at once and touches no state of the window. It uses preview_target_, set once in
// the constructor, rather than window_, which the window's own thread clears on WM_NCDESTROY.
void frm_dravik::post_preview_arrived() { PostMessageW(preview_target_, preview_ready_message, 0, 0); }

void frm_dravik::drop(HDROP files) {
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    std::vector<std::u16string> paths(DragQueryFileW(files, 0xFFFFFFFF, nullptr, 0));
    for (UINT i = 0; i < paths.size(); ++i) {
        std::u16string& path = paths[i];
        // The length comes without the closing NUL, but the copy needs room for it. A path of 12
        // characters gets 13 places, and the count returned by the copy trims it to 12 again.
        path.resize(DragQueryFileW(files, i, nullptr, 0) + 1);
        path.resize(DragQueryFileW(files, i, reinterpret_cast<wchar_t*>(path.data()), static_cast<UINT>(path.size())));
    }
    POINT at{};
    DragQueryPoint(files, &at);
    // Frees the drop, so paths and drop point must have been read before it.
    DragFinish(files);
    RECT output;
    GetWindowRect(txt_WriteFile, &output);
    // The drop point is in the window's client coordinates, so the box's screen rectangle is
    // converted to them; the 2 counts its corners.
    MapWindowPoints(HWND_DESKTOP, window_, reinterpret_cast<POINT*>(&output), 2);
    const bool on_output = (GetWindowLongW(txt_WriteFile, GWL_STYLE) & WS_VISIBLE) != 0 && PtInRect(&output, at);
    form.files_dropped(paths, on_output);
}

void frm_dravik::command(int id, int notification, HWND from) {
    // Menu commands carry no window handle, while notifications from controls do.
    if (from == nullptr) {
        const auto items = form::menu();
        // Undoes the offset of menu_id: 1002 gives item 2. Ids outside the table are ignored.
        const int item = id - first_menu_id;
        if (item >= 0 && static_cast<std::size_t>(item) < items.size())
            form.menu_chosen(items[static_cast<std::size_t>(item)].name);
        return;
    }
    for (const Built& target : controls_) {
        if (target.window != from) continue;
        const form::Control& description = *target.description;
        switch (description.kind) {
        case button:
            if (notification == BN_CLICKED) form.control_clicked(description);
            break;
        // A BS_3STATE box does not change by itself. The new state is set before the form is told,
        // so that the form reads the new one: 0 and 2 become 1, and 1 becomes 0.
        case three_state_box:
            if (notification != BN_CLICKED) break;
            // Greyed or not, a click ticks an unticked box and unticks a ticked one.
            SendMessageW(from, BM_SETCHECK,
                         SendMessageW(from, BM_GETCHECK, 0, 0) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
            form.control_changed(description);
            break;
        // An automatic check box has already changed its state when the click is reported.
        case check_box:
            if (notification == BN_CLICKED) form.control_changed(description);
            break;
        case text_box:
            if (notification == EN_CHANGE && !writing_) form.control_changed(description);
            break;
        case drop_down_list:
            if (notification == CBN_SELCHANGE) form.control_changed(description);
            break;
        case frame:
        case label:
        case count_label: break;
        }
    }
}

LRESULT CALLBACK frm_dravik::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The first messages of a new window can come before WM_NCCREATE; until the object is
    // attached, and after WM_NCDESTROY detaches it, messages get the default treatment.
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
        // The dialog navigation turns Enter into this command. With the focus on something other
        // than a push button, nothing happens.
        if (id == IDOK) {
            // Enter presses the focused button, as in a dialog.
            HWND focused = GetFocus();
            if ((SendMessageW(focused, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0)
                SendMessageW(focused, BM_CLICK, 0, 0);
            return 0;
        }
        // Escape arrives as this command and is ignored, so it does not close the window.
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
        // Leaves the switch for DefWindowProcW, which supplies the system's brush.
        if (lstrcmpiW(class_name, WC_EDITW) == 0) break;
        auto* dc = reinterpret_cast<HDC>(wparam);
        // Otherwise the text would paint its own background over the brush returned below.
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
        // A control's default handling asks its parent first, so answering TRUE here puts the
        // hourglass over the controls too.
        if (disabled_ || own_services_.busy()) {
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
        // DefWindowProcW would give the focus to the window itself on activation, undoing the line
        // above.
        return 0;
    case WM_DPICHANGED: {
        // Only the corner is taken from the rectangle the system suggests; the size has just been
        // worked out from the client area at the new DPI.
        apply_dpi(HIWORD(wparam));
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case preview_ready_message:
        form.preview_arrived();
        return 0;
    case WM_TIMER:
        if (wparam == preview_timer_id) {
            // Stopped before the form is called, because a Windows timer repeats and the form may
            // arm it again during the call; stopping it afterwards would lose the new one.
            KillTimer(window_, preview_timer_id);
            form.preview_timer_Timer();
        }
        return 0;
    case WM_DROPFILES:
        drop(reinterpret_cast<HDROP>(wparam));
        return 0;
    case WM_CLOSE:
        // The close box, the system menu, the exit item and the system alike.
        if (form.Form_QueryUnload()) DestroyWindow(window_);
        // The default handling would destroy the window even if the form had refused.
        return 0;
    case WM_DESTROY:
        // Ends the message loop with the form's status, or 0 if it has none. The destructor
        // switches this off.
        if (quit_on_destroy_) PostQuitMessage(form.end_status().value_or(0));
        return 0;
    case WM_NCDESTROY:
        // The last message of the window. Detaching here keeps the destructor from destroying it
        // twice and the message boxes and file dialog from naming a dead owner.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        window_ = nullptr;
        own_services_.set_owner(nullptr);
        own_dialog_.set_owner(nullptr);
        break;
    default: break;
    }
    // Uses the saved handle, as window_ is null by now after WM_NCDESTROY.
    return DefWindowProcW(self, message, wparam, lparam);
}

}  // namespace dravik
