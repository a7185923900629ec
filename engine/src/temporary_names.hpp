#pragma once
// The names of the temporary files a job writes beside its targets, ".<name>.dravik-XXXXXX", on
// every system: made here, and recognised here when a later job removes what a killed one left.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace dravik::platform {

// What every temporary name for a file named `final_name` begins with: "." + the name +
// ".dravik-"; a very long name is left out, so that the temporary name stays a valid one.
template <class Char>
std::basic_string<Char> temporary_prefix(std::basic_string_view<Char> final_name) {
    constexpr std::string_view tag = ".dravik-";
    std::basic_string<Char> prefix;
    if (final_name.size() <= 200) {
        prefix += Char('.');
        prefix += final_name;
    }
    prefix.append(tag.begin(), tag.end());
    return prefix;
}

inline constexpr std::size_t temporary_suffix_length = 6;

// The prefix and six random characters of `alphabet` (letters and digits; lower case only where
// names ignore case). `seed` tells this process's names from another's.
template <class Char>
std::basic_string<Char> temporary_name(std::basic_string_view<Char> final_name,
                                       std::string_view alphabet, std::uint64_t seed) {
    thread_local std::mt19937_64 random{std::random_device{}() ^ seed};
    std::basic_string<Char> name = temporary_prefix(final_name);
    for (std::size_t i = 0; i < temporary_suffix_length; ++i)
        name += Char(alphabet[random() % alphabet.size()]);
    return name;
}

// Whether `rest`, what follows the prefix in a name, is what temporary_name() puts there.
template <class Char>
bool is_temporary_suffix(std::basic_string_view<Char> rest) {
    if (rest.size() != temporary_suffix_length) return false;
    for (const Char c : rest)
        if (!((c >= Char('a') && c <= Char('z')) || (c >= Char('A') && c <= Char('Z')) ||
              (c >= Char('0') && c <= Char('9'))))
            return false;
    return true;
}

}  // namespace dravik::platform
