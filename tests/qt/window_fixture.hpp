#pragma once
// A loaded main window with fake services, a scripted dialog and a sort runner that only notes
// the requests it is given.

#include "gui_support.hpp"
#include "fakes.hpp"

#include <dravik/qt/frm_dravik.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace dravik::testing {

inline const std::u16string test_program_dir = u"/opt/dravik/bin";

class WindowTest : public GuiTest {
protected:
    FakeServices services;
    ScriptedDialog dialog;
    std::vector<SortRequest> jobs;
    // Runs inside the sort runner, after the request has been noted.
    std::function<void(const EngineHooks&)> while_sorting;
    SortResult job_result;  // what each job reports
    std::unique_ptr<frm_dravik> window;

    void SetUp() override { create_window(); }

    void create_window(const CommandLineStart& start = {}) {
        window = std::make_unique<frm_dravik>(test_program_dir, start);
        services.window_enabled = [this] { return window->isEnabled(); };
        window->form.set_services(services);
        window->form.set_dialog(dialog);
        window->form.set_sort_runner([this](const SortRequest& job, const EngineHooks& hooks) {
            jobs.push_back(job);
            if (while_sorting) while_sorting(hooks);
            return job_result;
        });
        window->form.Form_Load();
    }

    void TearDown() override {
        window.reset();
        GuiTest::TearDown();
    }
};

}  // namespace dravik::testing
