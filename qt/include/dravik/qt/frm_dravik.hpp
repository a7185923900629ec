#pragma once
// The main window: every setting of a sort lives in its controls.

#include <dravik/engine/sort.hpp>
#include <dravik/pattern/command_line.hpp>
#include <dravik/window/common_dialog.hpp>
#include <dravik/window/fields.hpp>
#include <dravik/window/preview.hpp>
#include <dravik/window/form.hpp>
#include <dravik/window/services.hpp>
#include <dravik/window/sort_command.hpp>

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;

namespace dravik {

class PreviewWindow;
class QtCommonDialog;
class QtServices;

class frm_dravik : public QMainWindow, private SortCommandWindow {
public:
    // `program_dir` is the folder that holds the program, where the file dialogs open.
    explicit frm_dravik(std::u16string program_dir, QWidget* parent = nullptr);
    ~frm_dravik() override;
    frm_dravik(const frm_dravik&) = delete;
    frm_dravik& operator=(const frm_dravik&) = delete;

    // The window brings Qt's own; tests put theirs in. They must outlive the window's use.
    void set_services(Services& services);
    void set_dialog(CommonDialog& dialog);
    void set_sort_runner(SortRunner runner);

    // Runs once before the window is first shown: the initial state, then the command-line
    // start. Afterwards end_status() tells whether the program is to end without showing it.
    void Form_Load(const CommandLineStart& start);
    std::optional<int> end_status() const { return end_status_; }

    // The widget built for a control of the form description; null for a name it lacks.
    QWidget* control(std::u16string_view name, int index = -1) const;

    // The controls' values as plain fields, and back.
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
    // Shows the preview window beside this one, or hides it (F5).
    void mnu_preview_Click();
    // Every request to close the window ends the program; during a sort once the job has
    // stopped at its next event yield. Returns whether the window closes now.
    bool Form_QueryUnload();

    QGroupBox* Frame2;
    QPushButton* cmd_ReadFileOpen;
    QLineEdit* txt_ReadFile;
    QComboBox* cmb_type;
    QCheckBox* chk_hyoudai;
    QLabel* lbl_RecordLength;
    QLineEdit* txt_RecordLength;
    QLabel* lbl_ReadCount;
    QPushButton* cmd_WriteFile;
    QLineEdit* txt_WriteFile;
    QLabel* lbl_WriteCount;
    QPushButton* cmd_select;

    QGroupBox* Frame_sortkey;
    QLabel* lbl_ichi;
    QLabel* lbl_len;
    QLabel* Label4;
    std::array<QLabel*, key_rows> lbl_selectNo;
    std::array<QLineEdit*, key_rows> txt_ichi;
    std::array<QLineEdit*, key_rows> txt_len;
    std::array<QComboBox*, key_rows> cmb_sort;
    QLabel* lbl_keytype;
    std::array<QComboBox*, key_rows> cmb_keytype;
    std::array<QCheckBox*, key_rows> chk_width;
    std::array<QCheckBox*, key_rows> chk_kana;
    std::array<QCheckBox*, key_rows> chk_case;
    QLabel* lbl_encoding;
    QComboBox* cmb_encoding;

    QLineEdit* txt_pattern;

    QMenu* mnu_file;
    QAction* mnu_ReadfileOpen;
    QAction* mnu_WriteFileOpen;
    QAction* mnu_file_bar0;
    QAction* mnu_Select_FileRead;
    QAction* mnu_Select_FileWrite;
    QAction* mnu_file_bar1;
    QAction* mnu_Version;
    QAction* mnu_end;
    QAction* mnu_view;
    QAction* mnu_details;
    QAction* mnu_preview;
    QAction* mnu_help;

    PreviewWindow* preview_window;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* create_control(const form::Control& control, QWidget* parent);
    void create_controls();
    void create_menu();
    void set_tab_order();
    void connect_events();
    void centre_on_screen();
    // Shows, enables and places every control for the selected type and the details switch.
    void arrange_controls();
    // Enables the controls for the details switch and the fields (a row's fold boxes follow its
    // type).
    void enable_controls();
    // Ticks the details switch when loaded fields have settings that only it shows.
    void show_details_for(const Fields& fields);
    void show_output_file(std::u16string_view name) override;
    void set_busy(bool busy) override;
    bool close_requested() const override { return close_requested_; }
    // A field changed: the preview follows once the fields have rested.
    void field_changed();
    void preview_timer_Timer();

    std::u16string program_dir_;
    std::unique_ptr<QtServices> own_services_;
    std::unique_ptr<QtCommonDialog> own_dialog_;
    Services* services_;
    CommonDialog* dialog_;
    SortRunner sort_runner_;
    std::vector<std::pair<const form::Control*, QWidget*>> widgets_;
    QPointer<QWidget> had_focus_;  // during a sort
    bool shown_once_ = false;
    bool sorting_ = false;
    bool close_requested_ = false;
    std::optional<int> end_status_;
    Debounce preview_debounce_;
    QTimer* preview_timer_;
    // Last, so that its thread ends before anything it reports to is gone.
    std::unique_ptr<PreviewReader> preview_reader_;
};

}  // namespace dravik
