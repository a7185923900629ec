// The window's form over a view that only keeps what it is given: the mapping of the fields to
// the controls, the type and details switches, a close during a sort, and the guide item.

#include <dravik/window/form_fields.hpp>
#include <dravik/window/main_form.hpp>
#include <dravik/window/texts.hpp>

#include <dravik/engine/text.hpp>

#include <fakes.hpp>
#include <print_fields.hpp>
#include <test_support.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dravik {
namespace {

using form::Control;

// Every control's value and arrangement, keyed by its description.
class RecordingView final : public FormView {
public:
    // The defaults describe a control nobody has touched: no item selected, box clear, hidden and
    // disabled. A test that finds a control shown or enabled therefore knows that the form made it
    // so.
    struct State {
        std::u16string text;
        std::int16_t index = -1;
        std::int16_t state = 0;
        bool shown = false;
        bool enabled = false;
    };
    // Keyed by address, so form::controls() and form::control() must refer to the same lasting
    // objects; copies of a description would end up as separate entries.
    std::map<const Control*, State> controls;
    bool enabled = true;
    bool closed = false;
    std::map<std::u16string, bool> items;

    // Built from the description, as a front end builds its controls.
    RecordingView() {
        for (const Control& c : form::controls()) controls[&c].text = c.caption;
    }

    // Gives tests direct access to a control, both to check it and to type into it. An unknown
    // name or index throws in form::control() before the map is touched.
    State& of(std::u16string_view name, int index = -1) { return controls[&form::control(name, index)]; }

    std::u16string text(const Control& c) const override { return at(c).text; }
    void set_text(const Control& c, std::u16string_view text) override { controls[&c].text = text; }
    // The items are not kept, and set_index below stores whatever it gets. Range checks thus have
    // to come from the form, which the test with unoffered values relies on.
    void add_items(const Control&) override {}
    std::int16_t index(const Control& c) const override { return at(c).index; }
    void set_index(const Control& c, std::int16_t index) override { controls[&c].index = index; }
    std::int16_t state(const Control& c) const override { return at(c).state; }
    void set_state(const Control& c, std::int16_t state) override { controls[&c].state = state; }
    void arrange(const Control& c, bool shown, form::Twips) override { controls[&c].shown = shown; }
    void enable(const Control& c, bool enabled_now) override { controls[&c].enabled = enabled_now; }
    void set_client_area(form::Twips) override {}
    void set_item_checked(std::u16string_view item, bool checked) override { items[std::u16string(item)] = checked; }
    void focus(const Control&) override {}
    ScreenRect outer_frame() const override { return {0, 0, 500, 400}; }
    ScreenRect screen_area() const override { return {0, 0, 1000, 800}; }
    ScreenRect work_area() const override { return {0, 0, 1000, 760}; }
    void move_window(int, int) override {}
    void set_window_enabled(bool on) override { enabled = on; }
    void repaint_now() override {}
    void close_window() override { closed = true; }
    ScreenRect preview_frame() const override { return {0, 0, 600, 400}; }
    bool preview_shown() const override { return false; }
    void show_preview_window(int, int) override {}
    void hide_preview_window() override {}
    void show_preview(Preview) override {}
    // Nothing is ever armed or posted, so work that waits for the timer does not run in these
    // tests.
    void arm_timer(std::chrono::milliseconds) override {}
    void post_preview_arrived() override {}

private:
    // A const lookup cannot use operator[], which would insert. A control without an entry reads
    // as an untouched State instead.
    const State& at(const Control& c) const {
        static const State none;
        const auto found = controls.find(&c);
        return found == controls.end() ? none : found->second;
    }
};

// Stands in where the form needs pattern commands: each load reports failure, a drop is refused,
// and neither Fields nor the services are touched.
class NoPatterns final : public PatternCommands {
public:
    bool load_file(std::u16string_view, Fields&, Services&) override { return false; }
    bool load(Fields&, CommonDialog&, Services&, std::u16string_view) override { return false; }
    void save(Fields&, CommonDialog&, Services&, std::u16string_view) override {}
    DropOutcome drop(std::span<const std::u16string>, bool, Fields&, Services&) override {
        return DropOutcome::refused;
    }
    void start(MainForm&) override {}
};

class MainFormTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the view, services and dialog
    // outlive the form that works with them. The member `form` and the namespace can share a name
    // because lookup before `::` ignores objects.
    RecordingView view;
    testing::FakeServices services;
    testing::ScriptedDialog dialog;
    MainForm form{view, std::make_unique<NoPatterns>(), u"/opt/dravik"};

    void SetUp() override {
        form.set_services(services);
        form.set_dialog(dialog);
        // Loading comes last, once the services and the dialog are in place; the tests then begin
        // with a window that has already been set up.
        form.Form_Load();
    }
};

TEST_F(MainFormTest, EveryFieldGoesToItsControlAndComesBack) {
    const Fields fields = every_member_set();
    // Read before anything is written: the controls of a freshly loaded window must map to a
    // default-constructed Fields.
    EXPECT_EQ(form.read_fields(), Fields{}) << "the window's start";
    form.write_fields(fields);
    EXPECT_EQ(form.read_fields(), fields);
    // The controls are also checked directly, since a round trip alone would pass if reading and
    // writing mixed up two rows in the same way. Rows 0 and 1 of the kana box have different
    // states for that reason.
    EXPECT_EQ(view.of(u"txt_ichi", 1).text, u"7");
    EXPECT_EQ(view.of(u"chk_kana", 1).state, 1);
    EXPECT_EQ(view.of(u"chk_kana", 0).state, 0);
    EXPECT_EQ(view.of(u"chk_hyoudai").state, 2);
    // Each control holds one member: the mapping names every control of a member once.
    std::map<std::pair<std::u16string_view, int>, int> uses;
    // operator[] starts a new count at zero, so a control named by two members ends at 2. With
    // such a pair, the later write would overwrite the earlier one.
    for (const form::FieldControl& field : form::field_controls()) ++uses[{field.name, field.index}];
    for (const auto& [control, count] : uses) {
        EXPECT_EQ(count, 1) << testing::utf8(std::u16string(control.first));
    }
}

TEST_F(MainFormTest, ValuesTheControlsDoNotOfferLeaveThemAsTheyAre) {
    Fields fields = every_member_set();
    // Valid values go in first, so that a control left alone can be told from one that was reset
    // or cleared.
    form.write_fields(fields);
    Fields odd = fields;
    // The type list has two items, 0 and 1, so 2 is just past its end. The other odd values lie
    // outside their controls too, one of them below zero, and the remaining members stay equal to
    // those already written.
    odd.type_index = 2;
    odd.header = 3;
    odd.key_order[0] = 99;
    odd.encoding = -2;
    form.write_fields(odd);
    EXPECT_EQ(form.read_fields(), fields);
}

TEST_F(MainFormTest, WritingTheTypeRunsTheTypeSwitch) {
    // The type starts as CSV and loading has already applied its arrangement: the column caption
    // is set and the length fields are hidden.
    EXPECT_EQ(view.of(u"lbl_ichi").text, u"並替えする列");
    EXPECT_FALSE(view.of(u"txt_len", 0).shown);
    Fields fields = form.read_fields();
    fields.type_index = type_text_index;
    form.write_fields(fields);
    EXPECT_EQ(view.of(u"lbl_ichi").text, u"開始位置");
    EXPECT_TRUE(view.of(u"txt_len", 0).shown);
    // The type switch alone does not bring up the key type lists; they wait for the details item
    // below, which also has to enable them.
    EXPECT_FALSE(view.of(u"cmb_keytype", 0).shown);

    form.menu_chosen(form::details_item);
    EXPECT_TRUE(view.items[std::u16string(form::details_item)]);
    EXPECT_TRUE(view.of(u"cmb_keytype", 0).shown);
    EXPECT_TRUE(view.of(u"cmb_keytype", 0).enabled);
}

TEST_F(MainFormTest, ACloseDuringTheSortWaitsForTheJobAndThenCloses) {
    view.of(u"txt_ReadFile").text = u"/data/in.csv";
    view.of(u"txt_WriteFile").text = u"/data/out.csv";
    // Starts as true so that the check after the click also fails if the runner was never called.
    bool closed_during_job = true;
    form.set_sort_runner([&](const SortRequest&, const EngineHooks& hooks) {
        // The window is disabled while the job runs, so that no second command can start on top of
        // it.
        EXPECT_FALSE(view.enabled);
        // The refused close is remembered: the form returns false now, stops the job at its next
        // yield and closes the window afterwards.
        EXPECT_FALSE(form.Form_QueryUnload()) << "not while the job runs";
        closed_during_job = view.closed;
        // The yield hook must not return normally once a close is pending; the lines after it run
        // only if it did.
        hooks.yield();  // the job stops here
        ADD_FAILURE() << "the job went on";
        return SortResult{};
    });
    // The click runs the whole sort before it returns, so the locals captured by reference are
    // still alive and the checks can follow directly.
    form.control_clicked(form::control(u"cmd_select"));
    EXPECT_FALSE(closed_during_job);
    EXPECT_TRUE(view.closed);
    // The window is enabled again even though the job was broken off, and a further close request
    // is now granted.
    EXPECT_TRUE(view.enabled);
    EXPECT_TRUE(form.Form_QueryUnload());
    EXPECT_EQ(form.end_status(), 0);
}

// A program in a folder of its own, with or without the guide beside it; the window stays
// usable either way.
TEST(MainFormGuide, TheGuideItemOpensTheGuideBesideTheProgramOrSaysWhereItLooked) {
    for (const bool guide_there : {true, false}) {
        SCOPED_TRACE(guide_there ? "the guide beside the program" : "no guide");
        testing::TempDir dir;
        // The extra "bin" level keeps the whole search inside the temporary folder, because
        // outside Windows the second place is worked out from the parent of the program's folder.
        const std::filesystem::path program_dir = dir / "bin";
        const std::filesystem::path guide = program_dir / text::file_path(u"使い方.html");
        std::filesystem::create_directory(program_dir);
        if (guide_there) testing::write_file(guide, "<!DOCTYPE html>");
        RecordingView view;
        testing::FakeServices services;
        MainForm form{view, std::make_unique<NoPatterns>(), text::path_text(program_dir)};
        form.set_services(services);
        form.Form_Load();

        form.menu_chosen(form::guide_item);

        // The fake notes the path it was asked to open, so this shows both that the guide was
        // found and that exactly one request was made.
        EXPECT_EQ(services.opened, guide_there ? std::vector{guide} : std::vector<std::filesystem::path>{});
        if (guide_there) {
            EXPECT_TRUE(services.messages.empty());
        } else {
            ASSERT_EQ(services.messages.size(), 1u);
            EXPECT_NE(services.messages[0].text.find(text::path_text(guide)), std::u16string::npos)
                << testing::utf8(services.messages[0].text);
        }
        EXPECT_TRUE(view.enabled);
        // A form that still counted the guide command as running would ignore this one, and the
        // last message would not be the help text.
        form.menu_chosen(u"mnu_help");  // the next command is taken at once
        // The last message is taken because, without a guide, the one about the missing file comes
        // before it.
        EXPECT_EQ(services.messages.back().text, help_text());
    }
}

}  // namespace
}  // namespace dravik
