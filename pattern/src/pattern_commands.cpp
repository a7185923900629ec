// The file menu's save and load commands for pattern files.

#include <dravik/engine/text.hpp>

#include <dravik/pattern/commands.hpp>
#include <dravik/pattern/entry_points.hpp>
#include <dravik/window/messages.hpp>

#include <optional>

namespace dravik {

namespace {

constexpr std::u16string_view pattern_filter = u"抽出パターン ファイル (*.ptn)|*.ptn|全てのファイル|*.*|";

// The dialog settings both commands share, in the order the dialog receives them.
void prepare_dialog(CommonDialog& dialog, std::u16string_view title, int flags,
                    std::u16string_view program_dir, const Fields& fields) {
    dialog.DialogTitle = title;
    dialog.Flags = flags;
    dialog.InitDir = program_dir;
    dialog.FileName = fields.pattern_file;
    dialog.Filter = pattern_filter;
}

// Shows the dialog; a chosen name becomes txt_pattern. False when nothing was chosen.
bool choose_pattern(CommonDialog& dialog, Fields& fields) {
    if (!dialog.ShowOpen() || dialog.FileName.empty()) return false;
    fields.pattern_file = dialog.FileName;
    return true;
}

// The hourglass for one scope; the normal pointer comes back however the scope is left.
class BusyPointer {
public:
    explicit BusyPointer(Services& services) : services_(services) { services_.busy_pointer(true); }
    ~BusyPointer() { services_.busy_pointer(false); }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

private:
    Services& services_;
};

// Runs a read or write of the pattern file under the hourglass; a failure is shown once the
// pointer is normal again. Returns whether it succeeded.
template <typename Action>
bool run_with_busy_pointer(Services& services, Action&& action) {
    std::optional<std::u16string> failure;
    {
        const BusyPointer busy(services);
        try {
            action();
        } catch (const PatternError& error) {
            failure = pattern_failure_message(error);
        } catch (const std::exception& error) {
            // Anything else (memory running out) says what failed.
            failure = unforeseen_failure_text(error);
        }
    }
    if (failure) services.message(*failure);
    return !failure;
}

}  // namespace

bool load_pattern_file(std::u16string_view name, Fields& fields, Services& services) {
    return run_with_busy_pointer(services, [&] { prc_readpattern(text::file_path(name), fields); });
}

void save_pattern(Fields& fields, CommonDialog& dialog, Services& services,
                                std::u16string_view program_dir) {
    prepare_dialog(dialog, u"抽出パターン保管",
                   CommonDialog::flag_hide_read_only | CommonDialog::flag_overwrite_prompt,
                   program_dir, fields);
    dialog.DefaultExt = u".ptn";
    if (!choose_pattern(dialog, fields)) return;
    run_with_busy_pointer(services, [&] { write_pattern_file(text::file_path(fields.pattern_file), fields); });
}

bool load_pattern(Fields& fields, CommonDialog& dialog, Services& services,
                               std::u16string_view program_dir) {
    // No default extension here: the dialog keeps whatever the last command gave it.
    prepare_dialog(dialog, u"抽出パターン読込み", CommonDialog::flag_hide_read_only, program_dir,
                   fields);
    if (!choose_pattern(dialog, fields)) return false;
    return load_pattern_file(fields.pattern_file, fields, services);
}

}  // namespace dravik
