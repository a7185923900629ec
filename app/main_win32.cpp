// The window program on Windows: loads the main window, runs the command-line start, shows the
// window and processes its messages until it closes.
#include <dravik/pattern/command_line.hpp>
#include <dravik/win32/frm_dravik.hpp>

#include <windows.h>

#include <commctrl.h>

#include <string>

namespace {

// The folder that holds the program, with its closing separator.
std::u16string program_dir() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    path.resize(path.find_last_of(L'\\') + 1);
    return {path.begin(), path.end()};
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // The whole command line, unsplit: the start takes the arguments text as it stands.
    const std::u16string_view command_line(reinterpret_cast<const char16_t*>(GetCommandLineW()));
    const dravik::CommandLineStart start =
        dravik::parse_command_line_text(dravik::arguments_text(command_line));

    dravik::frm_dravik window(program_dir(), start);
    window.quit_on_destroy();
    window.form.Form_Load();
    // A missing pattern file, or a close during the start's sort: the window is never shown.
    if (const auto status = window.form.end_status()) return *status;
    ShowWindow(window.hwnd(), show);
    UpdateWindow(window.hwnd());

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (window.dialog_message(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
