/*
 * Draws a Preview in a resizable window: a colour legend and a check box above, the records under
 * an optional ruler, and a status line below. Messages reach handle through the object pointer
 * that window_proc keeps in the window's user data. New data, a new font or a click on the check
 * box goes through layout, which works out order_ afresh, places the box and sets the scroll bars.
 * Painting then reads order_ together with first_line_ and first_column_, which scroll moves.
 * Layout, scrolling and painting all measure through metrics, so they agree on the same record
 * area.
 */
#include <dravik/win32/preview_window.hpp>

#include <dravik/win32/win32_services.hpp>

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dravik {
namespace {

constexpr wchar_t preview_class[] = L"dravik_preview";
constexpr DWORD preview_style = WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL | WS_CLIPCHILDREN;
constexpr int margin_at_96_dpi = 4;
constexpr int check_box_extra_at_96_dpi = 24;  // the box and the gap before its caption

COLORREF colour_ref(form::Colour colour) { return RGB(colour.red, colour.green, colour.blue); }

// The result is not zero-terminated in general, so it may only go to calls that also take a
// length.
const wchar_t* wide_of(std::u16string_view text) { return reinterpret_cast<const wchar_t*>(text.data()); }

// Measures with whatever font is selected in dc, so font_ has to be selected first. The size stays
// zero if the call fails.
SIZE extent(HDC dc, std::u16string_view text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, wide_of(text), static_cast<int>(text.size()), &size);
    return size;
}

// The cell is centred on, not clipped to: DT_NOCLIP lets a glyph wider than its cell show whole,
// and DT_NOPREFIX keeps "&" an ordinary character.
void draw_centred(HDC dc, RECT cell, std::u16string_view text) {
    DrawTextW(dc, wide_of(text), static_cast<int>(text.size()), &cell,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
}

// The legend's names: " @1 ", " @2 ", " @3 ", and " 表題 " when the sample has a header line.
std::vector<std::u16string> legend_texts(const Preview& preview) {
    std::vector<std::u16string> texts;
    for (std::size_t part = 0; part < key_part_count; ++part)
        texts.push_back(u" @" + std::u16string(1, static_cast<char16_t>(u'1' + part)) + u" ");
    // The header's name has to come last, because paint gives entries below key_part_count a key
    // brush and the one after them the header brush.
    if (preview.has_header()) texts.push_back(u" " + std::u16string(header_caption) + u" ");
    return texts;
}

}  // namespace

PreviewWindow::PreviewWindow(HWND owner) {
    // A window class is registered once per process, so the static initialiser runs this for the
    // first PreviewWindow and skips it for later ones.
    static const bool registered = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof description;
        description.lpfnWndProc = window_proc;
        description.hInstance = GetModuleHandleW(nullptr);
        description.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        description.hIcon = program_icon(SM_CXICON, SM_CYICON);
        description.hIconSm = program_icon(SM_CXSMICON, SM_CYSMICON);
        description.lpszClassName = preview_class;
        RegisterClassExW(&description);
        return true;
    }();
    (void)registered;
    const std::u16string caption(preview_caption);
    window_ = CreateWindowExW(0, preview_class, wide(caption), preview_style, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, GetModuleHandleW(nullptr), this);
    const std::u16string sorted_caption(preview_sorted_caption);
    chk_sorted = CreateWindowExW(0, WC_BUTTONW, wide(sorted_caption), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
                                 0, 0, 0, 0, window_, nullptr, GetModuleHandleW(nullptr), nullptr);
    for (std::size_t part = 0; part < key_part_count; ++part)
        key_brushes_[part] = CreateSolidBrush(colour_ref(key_colours[part]));
    header_brush_ = CreateSolidBrush(colour_ref(header_colour));
}

PreviewWindow::~PreviewWindow() {
    // Its owner's end may have taken it already.
    if (window_ != nullptr) DestroyWindow(window_);
    // The brushes go after the window, so no paint can still be using them.
    for (HBRUSH brush : key_brushes_) DeleteObject(brush);
    DeleteObject(header_brush_);
}

void PreviewWindow::set_font(HFONT font, UINT dpi) {
    // The destructor does not delete the font, so the caller's handle has to stay valid for as
    // long as this window measures or paints with it.
    font_ = font;
    dpi_ = dpi;
    SendMessageW(chk_sorted, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The client area is held in twips. One MulDiv converts to pixels and scales for the dpi
    // together, so rounding happens once.
    RECT outer{0, 0, MulDiv(preview_client_area.width, static_cast<int>(dpi), form::twips_per_pixel * USER_DEFAULT_SCREEN_DPI),
               MulDiv(preview_client_area.height, static_cast<int>(dpi), form::twips_per_pixel * USER_DEFAULT_SCREEN_DPI)};
    AdjustWindowRectExForDpi(&outer, preview_style, FALSE, 0, dpi);
    SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    layout();
}

void PreviewWindow::show_preview(Preview preview) {
    // The scroll position is not reset here; update_scroll_bars, called from layout, pulls it back
    // into range if the new preview is smaller.
    preview_ = std::move(preview);
    layout();
}

// The check box itself holds this state, so there is no second copy to keep in step.
bool PreviewWindow::sorted() const { return SendMessageW(chk_sorted, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// Works out the text height, the width of one column and the record area for the current font, dpi
// and client size. dc gets its previous font back before it returns.
PreviewWindow::Metrics PreviewWindow::metrics(HDC dc) const {
    const HGDIOBJ previous = SelectObject(dc, font_);
    TEXTMETRICW text{};
    GetTextMetricsW(dc, &text);
    Metrics result{};
    result.line = text.tmHeight;
    // One column is as wide as "0". The minimum of 1 matters because update_scroll_bars divides by
    // it.
    result.cell = std::max<int>(1, extent(dc, u"0").cx);
    SelectObject(dc, previous);
    result.margin = MulDiv(margin_at_96_dpi, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI);
    RECT client;
    GetClientRect(window_, &client);
    // The legend and the switch above, the status line below.
    result.records = {result.margin, 2 * result.margin + result.line + 4, client.right - result.margin,
                      client.bottom - 2 * result.margin - result.line};
    return result;
}

// Places the switch after the legend, takes the order for the switch and sets the scroll bars.
void PreviewWindow::layout() {
    // This comes before update_scroll_bars, which takes the number of lines from order_.
    order_ = preview_.order(sorted());
    HDC dc = GetDC(window_);
    const Metrics m = metrics(dc);
    const HGDIOBJ previous = SelectObject(dc, font_);
    int legend = 0;
    // Adds up the same widths and gaps that paint steps through when it draws the legend; a change
    // to one needs the same change in the other.
    for (const std::u16string& text : legend_texts(preview_)) legend += extent(dc, text).cx + m.margin;
    const int box = extent(dc, preview_sorted_caption).cx +
                    MulDiv(check_box_extra_at_96_dpi, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI);
    SelectObject(dc, previous);
    ReleaseDC(window_, dc);
    // With a margin of 4 and legend entries totalling 100, the box starts at 4 + 100 + 8 = 112.
    // Its height, line + 4, matches the 4 that metrics allows above the records.
    MoveWindow(chk_sorted, m.margin + legend + 2 * m.margin, m.margin, box, m.line + 4, TRUE);
    update_scroll_bars();
    InvalidateRect(window_, nullptr, TRUE);
}

void PreviewWindow::update_scroll_bars() {
    HDC dc = GetDC(window_);
    const Metrics m = metrics(dc);
    ReleaseDC(window_, dc);
    std::uint32_t columns = static_cast<std::uint32_t>(preview_.ruler.size());
    // The last element of column is the column just past the record's end, so the widest record or
    // the ruler sets the horizontal range.
    for (const PreviewRecord& record : preview_.records) columns = std::max(columns, record.column.back());
    // The ruler does not scroll but takes one line of the record area, so the vertical page is one
    // line shorter when there is one.
    const int ruler = preview_.ruler.empty() ? 0 : 1;
    const auto set = [this](int bar, int total, int page, int& position) {
        page = std::max(1, page);
        // The last position still fills the page: 100 lines with a page of 20 allow 0 to 80. When
        // everything fits, the position falls back to 0.
        position = std::clamp(position, 0, std::max(0, total - page));
        // The range ends at total - 1 because the system itself counts the page into it: with 0 to
        // 99 and a page of 20, the thumb stops at 80.
        SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, total - 1),
                        static_cast<UINT>(page), position, 0};
        SetScrollInfo(window_, bar, &info, TRUE);
    };
    set(SB_VERT, static_cast<int>(order_.size()), (m.records.bottom - m.records.top) / m.line - ruler, first_line_);
    set(SB_HORZ, static_cast<int>(columns) + 1, (m.records.right - m.records.left) / m.cell, first_column_);
}

void PreviewWindow::scroll(int bar, int request) {
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(window_, bar, &info);
    int position = info.nPos;
    switch (request) {
    case SB_LINEUP: --position; break;
    case SB_LINEDOWN: ++position; break;
    case SB_PAGEUP: position -= static_cast<int>(info.nPage); break;
    case SB_PAGEDOWN: position += static_cast<int>(info.nPage); break;
    case SB_THUMBTRACK:
    // The position is read from nTrackPos because the one carried in the message has only 16 bits.
    case SB_THUMBPOSITION: position = info.nTrackPos; break;
    case SB_TOP: position = info.nMin; break;
    // nMax lies beyond the last allowed position, as a single line up at the top gives -1;
    // update_scroll_bars clamps both.
    case SB_BOTTOM: position = info.nMax; break;
    default: return;
    }
    (bar == SB_VERT ? first_line_ : first_column_) = position;
    update_scroll_bars();
    InvalidateRect(window_, nullptr, TRUE);
}

void PreviewWindow::paint(HDC dc) {
    RECT client;
    GetClientRect(window_, &client);
    // Covers the whole client area, since WM_ERASEBKGND is answered without erasing anything.
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    const Metrics m = metrics(dc);
    const HGDIOBJ previous = SelectObject(dc, font_);
    SetBkMode(dc, TRANSPARENT);

    // The legend: each part's name on its colour, and the header's.
    int left = m.margin;
    const std::vector<std::u16string> legend = legend_texts(preview_);
    for (std::size_t entry = 0; entry < legend.size(); ++entry) {
        const int width = extent(dc, legend[entry]).cx;
        RECT box{left, m.margin + 2, left + width, m.margin + 2 + m.line};
        FillRect(dc, &box, entry < key_part_count ? key_brushes_[entry] : header_brush_);
        SetTextColor(dc, RGB(0, 0, 0));
        draw_centred(dc, box, legend[entry]);
        left += width + m.margin;
    }
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    if (sorted()) {
        RECT box;
        GetWindowRect(chk_sorted, &box);
        // GetWindowRect gives screen coordinates, while drawing needs client ones. The RECT is
        // converted as two points, its top left and bottom right corners.
        MapWindowPoints(HWND_DESKTOP, window_, reinterpret_cast<POINT*>(&box), 2);
        TextOutW(dc, box.right + m.margin, m.margin + 2, wide_of(preview_.sorted_label),
                 static_cast<int>(preview_.sorted_label.size()));
    }
    const std::u16string_view status = preview_.status_line(sorted());
    TextOutW(dc, m.margin, client.bottom - m.margin - m.line, wide_of(status), static_cast<int>(status.size()));

    // The clip keeps partly scrolled characters and the last, partly visible line off the legend
    // and the status line. RestoreDC lifts it again.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, m.records.left, m.records.top, m.records.right, m.records.bottom);
    draw_records(dc, m);
    RestoreDC(dc, saved);
    SelectObject(dc, previous);
}

// The ruler stays on top; the records below it scroll. Every character is centred on the
// columns it spans, so that records line up under the ruler whatever the font.
void PreviewWindow::draw_records(HDC dc, const Metrics& m) {
    // Turns a column into an x position: with cells 8 wide and first_column_ 3, column 5 lies 16
    // pixels right of the area's left edge. Columns scrolled off give positions left of it.
    const auto column_left = [&](std::uint32_t column) {
        return m.records.left + (static_cast<int>(column) - first_column_) * m.cell;
    };
    int top = m.records.top;
    if (!preview_.ruler.empty()) {
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        for (std::size_t c = 0; c < preview_.ruler.size(); ++c) {
            const int x = column_left(static_cast<std::uint32_t>(c));
            draw_centred(dc, {x, top, x + m.cell, top + m.line}, preview_.ruler.substr(c, 1));
        }
        top += m.line;
    }
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    for (std::size_t line = static_cast<std::size_t>(first_line_); line < order_.size() && top < m.records.bottom;
         ++line, top += m.line) {
        // order_ holds indexes into records, so sorting the view never moves the records
        // themselves.
        const PreviewRecord& record = preview_.records[order_[line]];
        if (record.header) {
            // Painting order matters: the header band first, the key ranges over it, the text
            // last. Where key ranges overlap, the later part's colour covers the earlier one.
            RECT band{column_left(0), top, column_left(record.column.back()), top + m.line};
            FillRect(dc, &band, header_brush_);
        }
        for (std::size_t part = 0; part < key_part_count; ++part) {
            const auto& keys = record.keys[part];
            if (!keys) continue;
            // begin and end are indexes into the text, and column maps them to display columns.
            // This needs an entry for text.size() as well, for a key that reaches the record's
            // end.
            RECT range{column_left(record.column[keys->begin]), top, column_left(record.column[keys->end]), top + m.line};
            FillRect(dc, &range, key_brushes_[part]);
        }
        const std::u16string_view text = record.text;
        for (std::size_t u = 0; u < text.size();) {
            std::size_t next = u + 1;
            // A surrogate pair is drawn as one character; split in two, neither half would give a
            // glyph.
            if (next < text.size() && IS_LOW_SURROGATE(text[next])) ++next;
            const int x = column_left(record.column[u]);
            // A character that spans no columns still gets one cell to be centred in.
            const LONG right = std::max<LONG>(column_left(record.column[next]), x + m.cell);
            if (right > m.records.left && x < m.records.right)
                draw_centred(dc, {x, top, right, top + m.line}, text.substr(u, next - u));
            u = next;
        }
    }
}

LRESULT CALLBACK PreviewWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<PreviewWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        // CreateWindowExW has not returned yet, but messages sent during creation already reach
        // handle, which uses window_.
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<PreviewWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages come before WM_NCCREATE, and the pointer is cleared at WM_NCDESTROY; outside
    // that span the default handling applies.
    if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
}

LRESULT PreviewWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    // Kept in a local because WM_NCDESTROY clears window_ before the final DefWindowProcW call,
    // which still needs the handle.
    HWND const self = window_;
    switch (message) {
    case WM_COMMAND:
        if (reinterpret_cast<HWND>(lparam) == chk_sorted && HIWORD(wparam) == BN_CLICKED) layout();
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    case WM_ERASEBKGND: return 1;  // the paint fills it
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window_, &ps);
        paint(dc);
        EndPaint(window_, &ps);
        return 0;
    }
    case WM_SIZE:
        // A full layout is not needed: the check box's place depends on the legend and the font,
        // not on the window's size.
        update_scroll_bars();
        InvalidateRect(window_, nullptr, TRUE);
        return 0;
    case WM_VSCROLL: scroll(SB_VERT, LOWORD(wparam)); return 0;
    case WM_HSCROLL: scroll(SB_HORZ, LOWORD(wparam)); return 0;
    case WM_MOUSEWHEEL:
        // Each full notch moves three lines: a delta of 240 gives 6, so six single steps up; a
        // negative delta counts up to zero and moves down.
        for (int notch = GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA * 3; notch != 0; notch += notch > 0 ? -1 : 1)
            scroll(SB_VERT, notch > 0 ? SB_LINEUP : SB_LINEDOWN);
        return 0;
    case WM_CLOSE:
        // Hidden, and kept for the next F5.
        ShowWindow(window_, SW_HIDE);
        if (on_closed) on_closed();
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        window_ = nullptr;
        break;
    default: break;
    }
    return DefWindowProcW(self, message, wparam, lparam);
}

}  // namespace dravik
