#pragma once
// The guide command (F1, "使い方(&G)"): where the users' guide that comes with the program is
// looked for, and what the window says when it finds none or cannot open it.

#include <dravik/window/services.hpp>

#include <filesystem>
#include <span>
#include <vector>

namespace dravik {

// The places of the guide for a program in `program_dir`, in the order they are tried:
// "使い方.html" beside the program (as the Windows archive holds it), and on Linux the
// documentation folder of the package, found from the program's folder
// (PREFIX/bin → PREFIX/share/doc/dravik/guide.html).
std::vector<std::filesystem::path> guide_places(const std::filesystem::path& program_dir);

// Opens the first of `places` that is a file through the services (the system's browser).
// Otherwise says so in a message: with every place it looked at when none holds the guide, with
// the file when the system does not open it. Returns whether the guide was opened.
bool open_guide(Services& services, std::span<const std::filesystem::path> places);

}  // namespace dravik
