#pragma once
// The main window on plain Win32 controls: every setting of a sort lives in its controls.

#include <dravik/engine/sort.hpp>
#include <dravik/pattern/command_line.hpp>
#include <dravik/win32/preview_window.hpp>
#include <dravik/win32/win32_services.hpp>
#include <dravik/window/common_dialog.hpp>
#include <dravik/window/fields.hpp>
#include <dravik/window/form.hpp>
#include <dravik/window/preview.hpp>
#include <dravik/window/services.hpp>
#include <dravik/window/sort_command.hpp>

#include <windows.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dravik {

class frm_dravik : private SortCommandWindow {
public:
    // `program_dir` is the folder that holds the program, where the file dialogs open. The
    // window is created hidden.
    explicit frm_dravik(std::u16string program_dir);
    ~frm_dravik() override;
    frm_dravik(const frm_dravik&) = delete;
    frm_dravik& operator=(const frm_dravik&) = delete;

    HWND hwnd() const { return window_; }
    // The window brings the system's own; tests put theirs in. They must outlive the window.
    void set_services(Services& services);
    void set_dialog(CommonDialog& dialog);
    void set_sort_runner(SortRunner runner);
    // The program's window: its end posts WM_QUIT with the end status.
    void quit_on_destroy() { quit_on_destroy_ = true; }

    // Runs once before the window is first shown: the initial state, then the command-line
    // start. Afterwards end_status() tells whether the program is to end without showing it.
    void Form_Load(const CommandLineStart& start);
    std::optional<int> end_status() const { return end_status_; }

    // F5 and dialog navigation (Tab, access keys, Enter, Space) for a message from the queue;
    // true when it has been handled.
    bool dialog_message(MSG& message);

    // The control built for a control of the form description; null for a name it lacks.
    HWND control(std::u16string_view name, int index = -1) const;
    // The command identifier of a menu item of the form description.
    static int menu_id(std::u16string_view name);

    Fields read_fields() const override;
    void write_fields(const Fields& fields) override;

    void cmb_type_Click();
    void cmd_select_Click();
    void cmd_ReadFileOpen_Click();
    void cmd_WriteFile_Click();
    void mnu_readfileOpen_Click();
    void mnu_WriteFileOpen_Click();
    void mnu_Select_FileRead_Click();
    void mnu_Select_FileWrite_Click();
    void mnu_Version_Click();
    void mnu_help_Click();
    void mnu_end_Click();
    // The details switch: shows or hides the order, type and folding columns and the encoding,
    // and sizes the window to fit. Their values stay and still apply while they are hidden.
    void mnu_details_Click();
    bool details_shown() const { return details_; }
    // Shows the preview window beside this one, or hides it (F5).
    void mnu_preview_Click();
    PreviewWindow& preview_window() const { return *preview_window_; }
    // Every request to close the window ends the program; during a sort once the job has
    // stopped at its next yield. Returns whether the window closes now.
    bool Form_QueryUnload();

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

    HWND txt_pattern = nullptr;

private:
    struct Built {
        const form::Control* description;
        HWND window;
    };

    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void create_controls();
    void create_menu();
    void set_tab_order();
    void apply_dpi(UINT dpi);
    // Shows, enables and places every control for the selected type and the details switch.
    void arrange_controls();
    // Enables the controls for the details switch and the fields (a row's fold boxes follow its
    // type).
    void enable_controls();
    // Gives the window the outer size for its client area at the present DPI.
    void size_window();
    void repaint();
    // Ticks the details switch when loaded fields have settings that only it shows.
    void show_details_for(const Fields& fields);
    std::u16string type_text() const;
    void place_control(const Built& built);
    void set_caption(HWND label, std::u16string_view caption);
    void select(HWND list, int index);
    void command(int id, int notification, HWND from);
    void close();
    HBRUSH brush(form::Colour colour);
    HBRUSH background_of(HWND child);
    int pixels(int twips) const;
    void show_output_file(std::u16string_view name) override;
    void set_busy(bool busy) override;
    bool close_requested() const override { return close_requested_; }
    // A field changed: the preview follows once the fields have rested.
    void field_changed();
    void preview_timer_Timer();
    // Files dropped on the window: their names and where they landed.
    void drop(HDROP files);

    std::u16string program_dir_;
    HWND window_ = nullptr;
    Win32Services own_services_;
    Win32CommonDialog own_dialog_;
    Services* services_;
    CommonDialog* dialog_;
    SortRunner sort_runner_;
    std::vector<Built> controls_;
    std::vector<std::pair<form::Colour, HBRUSH>> brushes_;
    HFONT font_ = nullptr;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    HWND focus_ = nullptr;  // where the focus returns after a sort or when the window is activated
    bool quit_on_destroy_ = false;
    bool sorting_ = false;
    bool details_ = false;
    bool close_requested_ = false;
    std::optional<int> end_status_;
    Debounce preview_debounce_;
    std::unique_ptr<PreviewWindow> preview_window_;
    // Last, so that its thread ends before anything it reports to is gone.
    std::unique_ptr<PreviewReader> preview_reader_;
};

}  // namespace dravik
