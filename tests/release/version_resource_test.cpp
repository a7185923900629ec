// The version that dravik.exe and dravik-cli.exe carry where Windows shows it (the file's
// properties, the manifest) is the version the programs print: a release with one of them left
// behind fails here.
#include <dravik/version.hpp>
#include <dravik/window/texts.hpp>

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

std::filesystem::path program(const wchar_t* name) {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return std::filesystem::path(path).parent_path().parent_path() / "bin" / name;
}

std::wstring expected_text() {
    // The version box's text without its "Version ".
    const std::u16string text = dravik::program_version_text();
    return std::wstring(text.begin() + static_cast<std::ptrdiff_t>(text.find(u' ') + 1), text.end());
}

// "1.2.2.0": the version as the resource's numbers and the manifest give it.
std::string expected_quad() {
    return std::to_string(dravik::version_major) + "." + std::to_string(dravik::version_minor) + "." +
           std::to_string(dravik::version_revision) + ".0";
}

std::string dotted(DWORD high, DWORD low) {
    return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." + std::to_string(HIWORD(low)) +
           "." + std::to_string(LOWORD(low));
}

class VersionResource : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(VersionResource, MatchesTheProgramsVersion) {
    const std::wstring file = program(GetParam()).wstring();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    ASSERT_NE(size, 0u) << "no version resource in " << program(GetParam()).string();
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS), expected_quad()) << "FILEVERSION";
    EXPECT_EQ(dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS), expected_quad())
        << "PRODUCTVERSION";

    for (const wchar_t* name : {L"FileVersion", L"ProductVersion"}) {
        wchar_t* value = nullptr;
        const std::wstring key = std::wstring(L"\\StringFileInfo\\041103A4\\") + name;
        ASSERT_TRUE(VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &length))
            << "no " << std::filesystem::path(name).string();
        EXPECT_EQ(std::wstring(value), expected_text()) << std::filesystem::path(name).string();
    }
}

TEST_P(VersionResource, ManifestNamesTheSameVersion) {
    HMODULE module = LoadLibraryExW(program(GetParam()).wstring().c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    // Resource type 24: RT_MANIFEST, spelt out because <windows.h> gives it as a narrow name here.
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    const std::string manifest(bytes, SizeofResource(module, found));
    FreeLibrary(module);
    // The program's own identity is the manifest's first; a dependency names its own version.
    const std::size_t identity = manifest.find("<assemblyIdentity");
    ASSERT_NE(identity, std::string::npos);
    const std::size_t end = manifest.find("/>", identity);
    EXPECT_NE(manifest.substr(identity, end - identity).find("version=\"" + expected_quad() + "\""), std::string::npos)
        << manifest.substr(identity, end - identity);
}

INSTANTIATE_TEST_SUITE_P(Programs, VersionResource, ::testing::Values(L"dravik.exe", L"dravik-cli.exe"),
                         [](const auto& program) {
                             return std::wstring(program.param) == L"dravik.exe" ? "window" : "console";
                         });

}  // namespace
