/*
 * Drives the main window: it carries values between the controls and a Fields object and answers
 * buttons, menu items, dropped files, the timer and the close request. Handlers that change
 * settings take a snapshot with read_fields, let a helper edit it, and put it back with
 * write_fields, which also refreshes what depends on the values. Changes made while the preview is
 * shown pass through the debounce to preview_reader_, whose result is fetched in preview_arrived.
 * services_ and dialog_ are dereferenced without a null check, so they must be set before the
 * handlers that use them run.
 */
#include <dravik/window/main_form.hpp>

#include <dravik/window/choosers.hpp>
#include <dravik/window/form_fields.hpp>
#include <dravik/window/guide.hpp>
#include <dravik/window/texts.hpp>

#include <dravik/engine/text.hpp>

#include <algorithm>

namespace dravik {
namespace {

using form::Control;
using form::ControlKind;

// The handlers of the buttons and the menu items: the window's list of them.
struct Handler {
    std::u16string_view name;  // of a button or a menu item
    void (MainForm::*handler)();
};
constexpr Handler button_handlers[] = {
    {u"cmd_select", &MainForm::cmd_select_Click},
    {u"cmd_ReadFileOpen", &MainForm::cmd_ReadFileOpen_Click},
    {u"cmd_WriteFile", &MainForm::cmd_WriteFile_Click},
};
constexpr Handler menu_handlers[] = {
    {u"mnu_ReadfileOpen", &MainForm::mnu_readfileOpen_Click},
    {u"mnu_WriteFileOpen", &MainForm::mnu_WriteFileOpen_Click},
    {u"mnu_Select_FileRead", &MainForm::mnu_Select_FileRead_Click},
    {u"mnu_Select_FileWrite", &MainForm::mnu_Select_FileWrite_Click},
    {u"mnu_Version", &MainForm::mnu_Version_Click},
    {u"mnu_help", &MainForm::mnu_help_Click},
    {u"mnu_end", &MainForm::mnu_end_Click},
    {form::details_item, &MainForm::mnu_details_Click},
    {form::preview_item, &MainForm::mnu_preview_Click},
    {form::guide_item, &MainForm::mnu_guide_Click},
};

const Control& type_list_control() {
    static const Control& control = form::control(u"cmb_type");
    return control;
}

}  // namespace

// The reader's callback only posts a notice to the view; the preview itself is taken later, in
// preview_arrived. The callback holds this, so the form must stay at its address while the reader
// lives.
MainForm::MainForm(FormView& view, std::unique_ptr<PatternCommands> patterns, std::u16string program_dir)
    : view_(view), patterns_(std::move(patterns)), program_dir_(std::move(program_dir)),
      sort_runner_(run_sort),
      preview_reader_(std::make_unique<PreviewReader>([this] { view_.post_preview_arrived(); })) {}

MainForm::~MainForm() = default;

Fields MainForm::read_fields() const {
    // A member that has no entry in the control table keeps the value a new Fields gives it.
    Fields fields;
    for (const form::FieldControl& field : form::field_controls()) {
        const Control& control = form::control(field.name, field.index);
        switch (field.kind) {
        case form::FieldKind::text: *field.text(fields) = view_.text(control); break;
        case form::FieldKind::list_index: *field.number(fields) = view_.index(control); break;
        case form::FieldKind::box_state: *field.number(fields) = view_.state(control); break;
        case form::FieldKind::fold_bit: {
            std::int16_t& folds = *field.number(fields);
            // Each box sets or clears just its own bits, because the other boxes of the row share
            // the number. With folds at 1 and a mask of 4, state 1 gives 5 and any other state
            // leaves 1.
            folds = static_cast<std::int16_t>(view_.state(control) == 1 ? folds | field.fold : folds & ~field.fold);
            break;
        }
        }
    }
    return fields;
}

void MainForm::write_fields(const Fields& fields) {
    // The table's accessors take a Fields that is not const, hence the copy.
    Fields values = fields;
    const std::int16_t type_before = view_.index(type_list_control());
    for (const form::FieldControl& field : form::field_controls()) {
        const Control& control = form::control(field.name, field.index);
        switch (field.kind) {
        case form::FieldKind::text: view_.set_text(control, *field.text(values)); break;
        case form::FieldKind::list_index: {
            // An index that the list does not offer leaves it as it is.
            const std::int16_t index = *field.number(values);
            // A list of four items takes -1 to 3; 4 or -2 changes nothing.
            if (index >= -1 && index < static_cast<std::int16_t>(control.items.size()))
                view_.set_index(control, index);
            break;
        }
        case form::FieldKind::box_state: {
            const std::int16_t state = *field.number(values);
            // A three-state box takes 0 to 2 and other boxes 0 or 1; any other number leaves the
            // box unchanged.
            if (state >= 0 && state <= (control.kind == ControlKind::three_state_box ? 2 : 1))
                view_.set_state(control, state);
            break;
        }
        case form::FieldKind::fold_bit:
            view_.set_state(control, (*field.number(values) & field.fold) != 0 ? 1 : 0);
            break;
        }
    }
    // The type switch runs also when the program sets the selection, and a row's fold boxes
    // follow its type.
    if (view_.index(type_list_control()) != type_before) cmb_type_Click();
    // Needed even when the type stayed the same, since other values written above can decide which
    // controls are enabled. It reads the controls back, so it has to follow the loop.
    enable_controls();
    field_changed();
}

// Halves the spare room on each axis: a window 600 wide on a screen 1000 wide starts 200 from its
// left edge. A window wider than the screen gets a negative offset, 1200 giving -100, and
// overhangs both sides alike.
void MainForm::centre_on_screen() {
    const ScreenRect outer = view_.outer_frame();
    const ScreenRect screen = view_.screen_area();
    view_.move_window(screen.left + (screen.width - outer.width) / 2,
                      screen.top + (screen.height - outer.height) / 2);
}

// The order matters: a list is filled before its item is selected, and cmb_type_Click reads the
// selected type, so it follows the loop. The pattern commands start last and meet a form that is
// already filled and laid out.
void MainForm::Form_Load() {
    centre_on_screen();
    for (const Control& control : form::controls()) {
        if (control.kind != ControlKind::drop_down_list) continue;
        view_.add_items(control);
        view_.set_index(control, static_cast<std::int16_t>(control.selected));
    }
    cmb_type_Click();
    view_.focus(form::control(u"txt_ReadFile"));
    patterns_->start(*this);
}

bool MainForm::load_pattern_file(std::u16string_view name) {
    Fields fields = read_fields();
    const bool loaded = patterns_->load_file(name, fields, *services_);
    // Written back whether or not the load succeeded, so the controls show whatever load_file left
    // in the fields. Only a successful load may open the details.
    write_fields(fields);
    if (loaded) show_details_for(fields);
    return loaded;
}

// A temporary Fields serves just to turn the list index into its text. The view returned outlives
// that object, so the text must not be stored inside it.
std::u16string_view MainForm::type_text() const {
    Fields type;
    type.type_index = view_.index(type_list_control());
    return type.type_text();
}

// The type decides both the caption of the position label and which controls are shown, so a new
// type needs a full arrangement.
void MainForm::cmb_type_Click() {
    view_.set_text(form::control(u"lbl_ichi"), form::type_arrangement(type_text()).position_caption);
    arrange_controls();
}

// Has to run after each change of the type or of details_, as visibility, places and the size of
// the client area are worked out from these two.
void MainForm::arrange_controls() {
    const std::u16string_view type = type_text();
    for (const Control& control : form::controls())
        view_.arrange(control, form::is_shown(control, type, details_), form::place_of(control, details_));
    enable_controls();
    view_.set_client_area(form::client_area_for(details_));
}

// Works from what the controls hold at this moment, so new values must be in the view before the
// call.
void MainForm::enable_controls() {
    const Fields fields = read_fields();
    for (const Control& control : form::controls()) view_.enable(control, form::is_enabled(control, details_, fields));
}

void MainForm::mnu_details_Click() {
    details_ = !details_;
    view_.set_item_checked(form::details_item, details_);
    arrange_controls();
}

// Opens the details but never closes them: fields that do not need them leave the section as the
// user had it.
void MainForm::show_details_for(const Fields& fields) {
    if (fields.needs_details() && !details_) mnu_details_Click();
}

void MainForm::mnu_preview_Click() {
    // The view is asked for the present state, so no flag here can drift from the window.
    const bool show = !view_.preview_shown();
    view_.set_item_checked(form::preview_item, show);
    if (!show) {
        view_.hide_preview_window();
        return;
    }
    // The framed size is needed first, because the place is worked out from it, the main window's
    // frame and the work area.
    const ScreenRect framed = view_.preview_frame();
    const ScreenRect place = preview_place(view_.outer_frame(), framed.width, framed.height, view_.work_area());
    view_.show_preview_window(place.left, place.top);
    // Requested at once, without the debounce: field_changed ignores edits while the preview is
    // hidden, and this call catches up with them.
    preview_reader_->request(read_fields());
}

void MainForm::preview_closed() { view_.set_item_checked(form::preview_item, false); }

void MainForm::field_changed() {
    if (!view_.preview_shown()) return;
    preview_debounce_.changed(Debounce::Clock::now());
    // Called directly rather than waited for: it either requests the preview or arms the timer for
    // the wait that is left.
    preview_timer_Timer();
}

void MainForm::preview_timer_Timer() {
    const auto now = Debounce::Clock::now();
    if (preview_debounce_.due(now)) {
        preview_reader_->request(read_fields());
    } else if (const auto remaining = preview_debounce_.remaining(now)) {
        // Rounded up so that the timer does not fire early: with 10.2 ms left it is armed for 11
        // ms, not 10.
        view_.arm_timer(std::chrono::ceil<std::chrono::milliseconds>(*remaining));
    }
}

void MainForm::preview_arrived() {
    // When there is nothing to take, the view keeps what it shows.
    if (auto preview = preview_reader_->take()) view_.show_preview(std::move(*preview));
}

void MainForm::control_changed(const Control& control) {
    // Compared by address, so the caller must pass the Control that form::control returns and not
    // a copy of it.
    if (&control == &type_list_control()) cmb_type_Click();
    // A row's fold boxes follow its type.
    if (control.name == u"cmb_keytype") enable_controls();
    field_changed();
}

void MainForm::control_clicked(const Control& control) {
    // Buttons are matched by name alone; a control that is not in the table does nothing here.
    for (const Handler& entry : button_handlers)
        if (entry.name == control.name) (this->*entry.handler)();
}

void MainForm::menu_chosen(std::u16string_view item) {
    for (const Handler& entry : menu_handlers)
        if (entry.name == item) (this->*entry.handler)();
}

void MainForm::files_dropped(std::span<const std::u16string> paths, bool on_output_field) {
    Fields fields = read_fields();
    const DropOutcome outcome = patterns_->drop(paths, on_output_field, fields, *services_);
    // A refused drop leaves the controls untouched, and only a pattern file may open the details.
    if (outcome == DropOutcome::refused) return;
    write_fields(fields);
    if (outcome == DropOutcome::pattern) show_details_for(fields);
}

void MainForm::cmd_select_Click() {
    if (run_sort_command(*this, *services_, sort_runner_)) view_.close_window();
}

void MainForm::show_output_file(std::u16string_view name) {
    view_.set_text(form::control(u"txt_WriteFile"), name);
}

void MainForm::set_busy(bool busy) {
    sorting_ = busy;  // while set, a close request waits for the job to stop
    view_.set_window_enabled(!busy);
    // The two count labels return to their captions when a job starts. At its end they are left
    // alone, so the last figures stay readable.
    if (!busy) return;
    for (const std::u16string_view label : {u"lbl_ReadCount", u"lbl_WriteCount"}) {
        const Control& control = form::control(label);
        view_.set_text(control, control.caption);
    }
    view_.repaint_now();  // shows the window disabled
}

void MainForm::cmd_ReadFileOpen_Click() { mnu_readfileOpen_Click(); }
void MainForm::cmd_WriteFile_Click() { mnu_WriteFileOpen_Click(); }

void MainForm::mnu_readfileOpen_Click() {
    Fields fields = read_fields();
    // When the chooser returns false, nothing is written back and the preview is not refreshed.
    if (choose_input_file(fields, *dialog_, program_dir_)) write_fields(fields);
}

void MainForm::mnu_WriteFileOpen_Click() {
    Fields fields = read_fields();
    if (choose_output_file(fields, *dialog_, program_dir_)) write_fields(fields);
}

void MainForm::mnu_Select_FileRead_Click() {
    Fields fields = read_fields();
    const bool loaded = patterns_->load(fields, *dialog_, *services_, program_dir_);
    write_fields(fields);
    if (loaded) show_details_for(fields);
}

void MainForm::mnu_Select_FileWrite_Click() {
    Fields fields = read_fields();
    patterns_->save(fields, *dialog_, *services_, program_dir_);
    // Written back after every attempt to save, so a change that save makes to the fields reaches
    // the controls.
    write_fields(fields);
}

void MainForm::mnu_Version_Click() { services_->message(program_version_text()); }

void MainForm::mnu_help_Click() { services_->message(help_text(), true); }

void MainForm::mnu_guide_Click() { open_guide(*services_, guide_places(text::file_path(program_dir_))); }

void MainForm::mnu_end_Click() { view_.close_window(); }

// Returns whether the window may close now. During a sort the request is only noted in
// close_requested_, and the refusal keeps the form alive while the job still uses it.
bool MainForm::Form_QueryUnload() {
    if (sorting_) {
        // The job stops at its next yield; the window closes once it has unwound.
        close_requested_ = true;
        return false;
    }
    // A status set earlier is kept; otherwise the program ends with 0.
    if (!end_status_) end_status_ = 0;
    return true;
}

}  // namespace dravik
