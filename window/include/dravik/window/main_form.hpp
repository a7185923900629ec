#pragma once
// The main window's controller, without a toolkit: it owns the fields (through the controls),
// the details switch and the preview's state, and carries every handler of the window: the
// start, the type switch, the sort, the choosers, the menu commands, dropped files, the
// preview's debounce and the close. A front end draws the form, implements FormView over its
// controls and hands each event to the form; it decides nothing.

#include <dravik/window/common_dialog.hpp>
#include <dravik/window/fields.hpp>
#include <dravik/window/form.hpp>
#include <dravik/window/pattern_commands.hpp>
#include <dravik/window/placement.hpp>
#include <dravik/window/preview.hpp>
#include <dravik/window/services.hpp>
#include <dravik/window/sort_command.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dravik {

class MainForm;

// What the form needs from a front end's window. Controls are those of form::controls(); a
// value the form sets is not reported back to it as a change.
class FormView {
public:
    virtual ~FormView() = default;

    // A text box's text; a label's caption (a label that sizes itself fits the new one).
    virtual std::u16string text(const form::Control& control) const = 0;
    virtual void set_text(const form::Control& control, std::u16string_view text) = 0;
    // A list: fills it with the items of its description; its selection (-1: none), set only to
    // one it offers.
    virtual void add_items(const form::Control& list) = 0;
    virtual std::int16_t index(const form::Control& list) const = 0;
    virtual void set_index(const form::Control& list, std::int16_t index) = 0;
    // A check box's state: 0 unticked, 1 ticked, 2 greyed (three-state boxes only).
    virtual std::int16_t state(const form::Control& box) const = 0;
    virtual void set_state(const form::Control& box, std::int16_t state) = 0;

    // Shows or hides and places a control (in twips of its frame); enables or disables it.
    virtual void arrange(const form::Control& control, bool shown, form::Twips place) = 0;
    virtual void enable(const form::Control& control, bool enabled) = 0;
    // The window takes the outer size for a client area of this size.
    virtual void set_client_area(form::Twips area) = 0;
    virtual void set_item_checked(std::u16string_view menu_item, bool checked) = 0;
    virtual void focus(const form::Control& control) = 0;

    // The window's outer frame, the screen it is on and the part of that screen that windows
    // may take (without the task bar); moves the window's outer corner.
    virtual ScreenRect outer_frame() const = 0;
    virtual ScreenRect screen_area() const = 0;
    virtual ScreenRect work_area() const = 0;
    virtual void move_window(int left, int top) = 0;
    // Disables the whole window (fields, buttons and menu), the focus remembered; or enables
    // it with the focus back where it was.
    virtual void set_window_enabled(bool enabled) = 0;
    // Processes what the window needs to show its present state at once.
    virtual void repaint_now() = 0;
    // Asks the window to close; the request comes back as MainForm::Form_QueryUnload().
    virtual void close_window() = 0;

    // The preview window: its outer frame (before it was first shown, with a frame like the main
    // window's), whether it is shown; shown with its outer corner at
    // (left, top), the keyboard staying in the main window; hidden; given what to draw.
    virtual ScreenRect preview_frame() const = 0;
    virtual bool preview_shown() const = 0;
    virtual void show_preview_window(int left, int top) = 0;
    virtual void hide_preview_window() = 0;
    virtual void show_preview(Preview preview) = 0;
    // Calls MainForm::preview_timer_Timer() once after `delay`; a new call replaces the last.
    virtual void arm_timer(std::chrono::milliseconds delay) = 0;
    // Called on the preview reader's thread: calls MainForm::preview_arrived() on the window's.
    virtual void post_preview_arrived() = 0;
};

class MainForm : private SortCommandWindow {
public:
    // `program_dir` is the folder that holds the program, where the file dialogs open.
    MainForm(FormView& view, std::unique_ptr<PatternCommands> patterns, std::u16string program_dir);
    ~MainForm() override;
    MainForm(const MainForm&) = delete;
    MainForm& operator=(const MainForm&) = delete;

    // The window brings its own; tests put theirs in. They must outlive their use.
    void set_services(Services& services) { services_ = &services; }
    void set_dialog(CommonDialog& dialog) { dialog_ = &dialog; }
    void set_sort_runner(SortRunner runner) { sort_runner_ = std::move(runner); }
    Services& services() const { return *services_; }

    // The controls' values as plain fields, and back (the type switch runs when the type
    // changes); values a list or the header box does not offer leave it as it is.
    Fields read_fields() const override;
    void write_fields(const Fields& fields) override;

    // Runs once before the window is first shown: centred, the lists filled and the type
    // switch run, the focus in txt_ReadFile, then the command-line start. Afterwards
    // end_status() tells whether the program is to end without showing the window.
    void Form_Load();
    std::optional<int> end_status() const { return end_status_; }
    // What the command-line start does through the form: load a pattern into the fields (the
    // details switch ticked for its settings; whether it loaded), or end the program unshown.
    bool load_pattern_file(std::u16string_view name);
    void end_program(int status) { end_status_ = status; }
    // Centres the window's outer frame on its screen.
    void centre_on_screen();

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
    // Opens the guide installed with the program in the system's browser (F1).
    void mnu_guide_Click();
    void mnu_end_Click();
    // The details switch: shows or hides the order, type and folding columns and the encoding,
    // and sizes the window to fit. Their values stay and still apply while they are hidden.
    void mnu_details_Click();
    bool details_shown() const { return details_; }
    // Shows the preview window beside this one, or hides it (F5).
    void mnu_preview_Click();
    // Every request to close the window ends the program; during a sort once the job has
    // stopped at its next yield. Returns whether the window closes now.
    bool Form_QueryUnload();

    // Events of the window. A control's value changed (typed, picked, clicked, or set by
    // anything but the form); a button was pressed; a menu item chosen; files dropped,
    // `on_output_field` when on the shown txt_WriteFile.
    void control_changed(const form::Control& control);
    void control_clicked(const form::Control& control);
    void menu_chosen(std::u16string_view item);
    void files_dropped(std::span<const std::u16string> paths, bool on_output_field);
    // The preview: its timer ran out; a result waits; the user closed its window.
    void preview_timer_Timer();
    void preview_arrived();
    void preview_closed();

private:
    std::u16string_view type_text() const;
    void arrange_controls();
    // Enables the controls for the details switch and the fields (a row's fold boxes follow its
    // type).
    void enable_controls();
    void show_details_for(const Fields& fields);
    void field_changed();
    void show_output_file(std::u16string_view name) override;
    void set_busy(bool busy) override;
    bool close_requested() const override { return close_requested_; }

    FormView& view_;
    std::unique_ptr<PatternCommands> patterns_;
    std::u16string program_dir_;
    Services* services_ = nullptr;
    CommonDialog* dialog_ = nullptr;
    SortRunner sort_runner_;
    bool details_ = false;
    bool sorting_ = false;
    bool close_requested_ = false;
    std::optional<int> end_status_;
    Debounce preview_debounce_;
    // Last, so that its thread ends before anything it reports to is gone.
    std::unique_ptr<PreviewReader> preview_reader_;
};

}  // namespace dravik
