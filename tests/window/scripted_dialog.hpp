#pragma once
// A common dialog that answers as a test scripts it and notes how it was shown.

#include <dravik/common_dialog.hpp>

#include <optional>
#include <string>
#include <vector>

namespace dravik::testing {

class ScriptedDialog : public CommonDialog {
public:
    struct Shown {
        std::u16string title;
        int flags;
        std::u16string init_dir;
        std::u16string file_name;
        std::u16string filter;
        std::u16string default_ext;
    };

    std::optional<std::u16string> answer;  // nothing: the user cancels
    std::vector<Shown> shown;

    bool ShowOpen() override {
        shown.push_back({DialogTitle, Flags, InitDir, FileName, Filter, DefaultExt});
        if (!answer) return false;
        FileName = *answer;
        return true;
    }
};

}  // namespace dravik::testing
