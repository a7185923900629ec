#pragma once
// The main window on plain Win32 controls: the form's controls built from its description and
// laid out from twips at the window's DPI, each event handed to the form, which decides; the
// window draws what the form sets.

#include <dravik/pattern/command_line.hpp>
#include <dravik/win32/preview_window.hpp>
#include <dravik/win32/win32_services.hpp>
#include <dravik/window/form.hpp>
#include <dravik/window/main_form.hpp>

#include <windows.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dravik {

class frm_dravik : private FormView {
public:
    // `program_dir` is the folder that holds the program, where the file dialogs open; `start`
    // what the command line asks for, which form.Form_Load() carries out. The window is created
    // hidden.
    explicit frm_dravik(std::u16string program_dir, CommandLineStart start = {});
    ~frm_dravik() override;
    frm_dravik(const frm_dravik&) = delete;
    frm_dravik& operator=(const frm_dravik&) = delete;

    HWND hwnd() const { return window_; }
    // The program's window: its end posts WM_QUIT with the end status.
    void quit_on_destroy() { quit_on_destroy_ = true; }

    // F5 and dialog navigation (Tab, access keys, Enter, Space) for a message from the queue;
    // true when it has been handled.
    bool dialog_message(MSG& message);

    // The control built for a control of the form description; null for a name it lacks.
    HWND control(std::u16string_view name, int index = -1) const;
    // The command identifier of a menu item of the form description.
    static int menu_id(std::u16string_view name);

    PreviewWindow& preview_window() const { return *preview_window_; }

    HWND Frame2 = nullptr;
    HWND cmd_ReadFileOpen = nullptr;
    HWND txt_ReadFile = nullptr;
    HWND cmb_type = nullptr;
    HWND chk_hyoudai = nullptr;
    HWND lbl_RecordLength = nullptr;
    HWND txt_RecordLength = nullptr;
    HWND lbl_ReadCount = nullptr;
    HWND cmd_WriteFile = nullptr;
    HWND txt_WriteFile = nullptr;
    HWND lbl_WriteCount = nullptr;
    HWND cmd_select = nullptr;

    HWND Frame_sortkey = nullptr;
    HWND lbl_ichi = nullptr;
    HWND lbl_len = nullptr;
    HWND Label4 = nullptr;
    std::array<HWND, key_rows> lbl_selectNo{};
    std::array<HWND, key_rows> txt_ichi{};
    std::array<HWND, key_rows> txt_len{};
    std::array<HWND, key_rows> cmb_sort{};
    HWND lbl_keytype = nullptr;
    std::array<HWND, key_rows> cmb_keytype{};
    std::array<HWND, key_rows> chk_width{};
    std::array<HWND, key_rows> chk_kana{};
    std::array<HWND, key_rows> chk_case{};
    HWND lbl_encoding = nullptr;
    HWND cmb_encoding = nullptr;
    HWND chk_stable = nullptr;
    HWND chk_unique = nullptr;

    HWND txt_pattern = nullptr;

private:
    struct Built {
        const form::Control* description;
        HWND window;
        form::Twips place;  // as the form last placed it
    };

    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void create_controls();
    void create_menu();
    void set_tab_order();
    void apply_dpi(UINT dpi);
    // Gives the window the outer size for its client area at the present DPI.
    void size_window();
    void repaint();
    const Built& built(const form::Control& control) const;
    void place_control(const Built& built);
    void command(int id, int notification, HWND from);
    HBRUSH brush(form::Colour colour);
    HBRUSH background_of(HWND child);
    int pixels(int twips) const;
    // Files dropped on the window: their names and where they landed.
    void drop(HDROP files);

    std::u16string text(const form::Control& control) const override;
    void set_text(const form::Control& control, std::u16string_view text) override;
    void add_items(const form::Control& list) override;
    std::int16_t index(const form::Control& list) const override;
    void set_index(const form::Control& list, std::int16_t index) override;
    std::int16_t state(const form::Control& box) const override;
    void set_state(const form::Control& box, std::int16_t state) override;
    void arrange(const form::Control& control, bool shown, form::Twips place) override;
    void enable(const form::Control& control, bool enabled) override;
    void set_client_area(form::Twips area) override;
    void set_item_checked(std::u16string_view menu_item, bool checked) override;
    void focus(const form::Control& control) override;
    ScreenRect outer_frame() const override;
    ScreenRect screen_area() const override;
    ScreenRect work_area() const override;
    void move_window(int left, int top) override;
    void set_window_enabled(bool enabled) override;
    void repaint_now() override;
    void close_window() override;
    ScreenRect preview_frame() const override;
    bool preview_shown() const override;
    void show_preview_window(int left, int top) override;
    void hide_preview_window() override;
    void show_preview(Preview preview) override;
    void arm_timer(std::chrono::milliseconds delay) override;
    void post_preview_arrived() override;

    HWND window_ = nullptr;
    HWND preview_target_ = nullptr;  // window_ as the preview reader's thread sees it
    Win32Services own_services_;
    Win32CommonDialog own_dialog_;
    std::vector<Built> controls_;
    std::vector<std::pair<form::Colour, HBRUSH>> brushes_;
    HFONT font_ = nullptr;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    form::Twips client_area_ = form::client_area;
    HWND focus_ = nullptr;  // where the focus returns after a sort or when the window is activated
    bool quit_on_destroy_ = false;
    bool disabled_ = false;  // by the form, for a job
    bool writing_ = false;   // the form sets a value: no change to report
    std::unique_ptr<PreviewWindow> preview_window_;

public:
    // The form, which carries every handler. Last, so that its preview thread ends before
    // anything it reports to is gone.
    MainForm form;
};

}  // namespace dravik
