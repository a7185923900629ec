// The window program: loads the main window, runs the command-line start, and shows it.
#include <dravik/qt/frm_dravik.hpp>
#include <dravik/qt/qt_services.hpp>
#include <dravik/pattern/command_line.hpp>

#include <QApplication>
#include <QString>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Read before QApplication takes the options it knows out of argv: every argument belongs
    // to the program.
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(QString::fromLocal8Bit(argv[i]).toStdU16String());
    const dravik::CommandLineStart start = dravik::parse_command_line_arguments(arguments);

    QApplication application(argc, argv);
    dravik::load_qt_translations();
    dravik::frm_dravik window(QCoreApplication::applicationDirPath().toStdU16String(), start);
    window.form.Form_Load();
    if (const auto status = window.form.end_status()) return *status;
    window.show();
    return QApplication::exec();
}
