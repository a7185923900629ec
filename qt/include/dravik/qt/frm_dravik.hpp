#pragma once
// The main window on Qt: the form's controls built from its description, each event handed to
// the form, which decides; the window draws what the form sets.

#include <dravik/pattern/command_line.hpp>
#include <dravik/window/form.hpp>
#include <dravik/window/main_form.hpp>

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <memory>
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

class frm_dravik : public QMainWindow, private FormView {
public:
    // `program_dir` is the folder that holds the program, where the file dialogs open; `start`
    // what the command line asks for, which form.Form_Load() carries out.
    explicit frm_dravik(std::u16string program_dir, CommandLineStart start = {}, QWidget* parent = nullptr);
    ~frm_dravik() override;
    frm_dravik(const frm_dravik&) = delete;
    frm_dravik& operator=(const frm_dravik&) = delete;

    // The widget built for a control of the form description; null for a name it lacks.
    QWidget* control(std::u16string_view name, int index = -1) const;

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
    QCheckBox* chk_stable;
    QCheckBox* chk_unique;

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
    QAction* mnu_guide;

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
    QWidget* widget(const form::Control& control) const;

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

    std::unique_ptr<QtServices> own_services_;
    std::unique_ptr<QtCommonDialog> own_dialog_;
    std::vector<std::pair<const form::Control*, QWidget*>> widgets_;
    QPointer<QWidget> had_focus_;  // while the window is disabled
    bool shown_once_ = false;
    QTimer* preview_timer_;

public:
    // The form, which carries every handler. Last, so that its preview thread ends before
    // anything it reports to is gone.
    MainForm form;
};

}  // namespace dravik
