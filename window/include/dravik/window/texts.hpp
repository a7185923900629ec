#pragma once
// The texts of the help and version boxes.

#include <string>

namespace dravik {

std::u16string help_text();
std::u16string version_text(int major, int minor, int revision);
// The version of this program.
std::u16string program_version_text();

}  // namespace dravik
