// The platform layer on Windows, and the encoding half of code page 932 there.
//
// Paths go to the wide-character functions in their "\\?\" form, so long names work. The input
// is read into memory with ReadFile rather than mapped: a mapped file that shrinks raises an
// in-page exception on the next read, while a read copy cannot fault, and the input's handle is
// closed once it is read, so an in-place sort can rename its result over the input. The job reads
// it in pieces (read_more()), so that it can yield in between however slow the drive. verify()
// compares the file the path names now with the one that was read.

#include "platform.hpp"
#include "platform/win32/platform_win32.hpp"
#include "temporary_names.hpp"

#include "cp932_decoder.hpp"

#include <dravik/engine/files.hpp>
#include <dravik/engine/text.hpp>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace dravik::platform {
namespace win32 {
namespace {

class Win32Category final : public std::error_category {
public:
    const char* name() const noexcept override { return "win32"; }

    std::string message(int code) const override {
        wchar_t* buffer = nullptr;
        const DWORD length = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        if (length == 0) return "Windows error " + std::to_string(code);
        std::u16string text(reinterpret_cast<const char16_t*>(buffer), length);
        LocalFree(buffer);
        while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ' ||
                                 text.back() == u'.' || text.back() == u'\u3002'))
            text.pop_back();
        return text::to_utf8(text);
    }

    // The portable condition, so that callers can compare with std::errc as on POSIX.
    std::error_condition default_error_condition(int code) const noexcept override {
        switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return std::errc::no_such_file_or_directory;
        case ERROR_ACCESS_DENIED: return std::errc::permission_denied;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return std::errc::device_or_resource_busy;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return std::errc::no_space_on_device;
        case ERROR_WRITE_PROTECT: return std::errc::read_only_file_system;
        case ERROR_FILENAME_EXCED_RANGE: return std::errc::filename_too_long;
        case ERROR_DIRECTORY: return std::errc::not_a_directory;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return std::errc::file_exists;
        default: return {code, *this};
        }
    }
};

}  // namespace

std::error_code error_code_of(DWORD error) noexcept {
    static const Win32Category category;
    return {static_cast<int>(error), category};
}

std::wstring extended_form(std::wstring_view full_path) {
    if (full_path.starts_with(L"\\\\?\\")) return std::wstring(full_path);
    if (full_path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + std::wstring(full_path.substr(2));
    return L"\\\\?\\" + std::wstring(full_path);
}

std::wstring extended_path(const std::filesystem::path& path) {
    const std::wstring& name = path.native();
    if (name.starts_with(L"\\\\?\\")) return name;
    // GetFullPathNameW also turns "/" into "\" and resolves "." and "..", which the "\\?\"
    // form no longer does.
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return name;
        if (length < full.size()) {
            full.resize(length);
            return extended_form(full);
        }
        full.resize(length);
    }
}

bool refuses_replace(DWORD attributes) noexcept {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool held_by_another_program(DWORD error) noexcept {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

}  // namespace win32

namespace {

using win32::error_code_of;
using win32::extended_path;

std::error_code last_error() noexcept { return error_code_of(GetLastError()); }

struct HandleCloser {
    using pointer = HANDLE;
    void operator()(HANDLE handle) const noexcept {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

Handle open_handle(const std::filesystem::path& path, DWORD access, DWORD disposition,
                   DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    HANDLE handle = CreateFileW(extended_path(path).c_str(), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                disposition, flags, nullptr);
    return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

std::optional<FileState> state_of(HANDLE handle) noexcept {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
    FileState state;
    state.device = info.dwVolumeSerialNumber;
    state.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    state.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    const std::uint64_t ticks =
        (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
    state.modified_ns = static_cast<std::int64_t>(ticks) * 100;
    // The attributes take the place of the permission bits: they are what a replacement keeps.
    state.permissions = info.dwFileAttributes;
    state.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                    GetFileType(handle) == FILE_TYPE_DISK;
    return state;
}

bool same_state(const FileState& a, const FileState& b) noexcept {
    return a.same_file(b) && a.size == b.size && a.modified_ns == b.modified_ns;
}

// The attributes a replacement keeps; the read-only file is never replaced.
constexpr DWORD kept_attributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::filesystem::path folder_of(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(L".") : folder;
}

// Names ignore case here, so the random part uses one case only.
std::filesystem::path temporary_name(const std::filesystem::path& final_path) {
    return folder_of(final_path) / platform::temporary_name<wchar_t>(final_path.filename().native(),
                                                                     "abcdefghijklmnopqrstuvwxyz0123456789",
                                                                     GetCurrentProcessId());
}

// Marks the file open as `handle` to be deleted when its last handle closes, or takes the mark
// away again.
bool set_delete_mark(HANDLE handle, bool marked) noexcept {
    FILE_DISPOSITION_INFO info = {};
    info.DeleteFile = marked ? TRUE : FALSE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof info) != 0;
}

// Whether the file open as `handle` belongs to this process's user: its owner is the user, or
// the owner the user's new files get (the administrators' group, for an elevated process).
bool owned_by_this_user(HANDLE handle) noexcept {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR security = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &security) != ERROR_SUCCESS)
        return false;
    bool ours = false;
    HANDLE token = nullptr;
    if (owner && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        // Room for a SID of any length.
        alignas(TOKEN_USER) unsigned char user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
        alignas(TOKEN_OWNER) unsigned char default_owner[sizeof(TOKEN_OWNER) + SECURITY_MAX_SID_SIZE];
        DWORD length = 0;
        if (GetTokenInformation(token, TokenUser, user, sizeof user, &length))
            ours = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user)->User.Sid) != 0;
        if (!ours && GetTokenInformation(token, TokenOwner, default_owner, sizeof default_owner, &length))
            ours = EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(default_owner)->Owner) != 0;
        CloseHandle(token);
    }
    LocalFree(security);
    return ours;
}

// Removes the temporary files beside `final_path` that jobs writing it left when they were
// killed: the names temporary_name() gives it, plain files of this user that nobody has open.
// A job keeps its own from other programs (it does not share it), so a file that opens without
// sharing belongs to no running job. Failures change nothing.
void remove_leftovers(const std::filesystem::path& final_path) noexcept {
    try {
        const std::filesystem::path folder = folder_of(final_path);
        const std::wstring prefix = temporary_prefix<wchar_t>(final_path.filename().native());
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileExW(extended_path(folder / (prefix + L"*")).c_str(), FindExInfoBasic,
                                         &found, FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE) return;
        do {
            const std::wstring_view name = found.cFileName;
            // The search also matches short names: the name itself is checked, ignoring case as
            // the file system does.
            if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
                name.size() != prefix.size() + temporary_suffix_length ||
                CompareStringOrdinal(name.data(), static_cast<int>(prefix.size()), prefix.data(),
                                     static_cast<int>(prefix.size()), TRUE) != CSTR_EQUAL ||
                !is_temporary_suffix(name.substr(prefix.size())))
                continue;
            HANDLE file = CreateFileW(extended_path(folder / std::wstring(name)).c_str(),
                                      DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (file == INVALID_HANDLE_VALUE) continue;
            if (owned_by_this_user(file)) set_delete_mark(file, true);
            CloseHandle(file);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    } catch (...) {
        // Memory for a name: the leftovers stay for another time.
    }
}

// The form of a "\\?\" path that the file information functions take: "\??\".
std::wstring nt_path(const std::filesystem::path& path) {
    std::wstring name = extended_path(path);
    if (name.starts_with(L"\\\\?\\")) name.replace(0, 4, L"\\??\\");
    return name;
}

// Renames the file open as `handle` over `to`, through the handle: nothing else can open the
// file meanwhile.
bool rename_by_handle(HANDLE handle, const std::filesystem::path& to) {
    const std::wstring target = nt_path(to);
    const std::size_t bytes = target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(info->FileName, target.data(), bytes);
    return SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
}

// What is let go from this size on (a large copy's memory, a large file) is let go on a thread
// of its own.
constexpr std::size_t release_aside_bytes = std::size_t{16} << 20;

HANDLE handle_of(int descriptor) noexcept {
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

// A CRT descriptor for `handle`, which keeps the layout of the files the same on every system;
// closing the descriptor closes the handle.
int descriptor_of(Handle handle, const std::filesystem::path& report_as, int access = _O_WRONLY) {
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), access | _O_BINARY);
    if (descriptor < 0)
        throw SortError(access == _O_RDONLY ? FileOperation::open_input : FileOperation::create_output,
                        report_as, std::make_error_code(std::errc::too_many_files_open));
    handle.release();
    return descriptor;
}

}  // namespace

std::optional<FileState> file_state(const std::filesystem::path& path) {
    // No access asked, only attributes: never in the way of another program's sharing.
    const Handle handle = open_handle(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (!handle) return std::nullopt;
    return state_of(handle.get());
}

std::error_code write_refusal(const std::filesystem::path& path) {
    if (win32::refuses_replace(GetFileAttributesW(extended_path(path).c_str())))
        return FileCause::read_only_file;
    return {};
}

unsigned processor_count() noexcept { return std::max(1u, std::thread::hardware_concurrency()); }

std::optional<std::uint64_t> available_memory() {
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
    // A 32-bit process may have less address space left than the machine has memory.
    return std::min<std::uint64_t>(status.ullAvailPhys, status.ullAvailVirtual);
}

std::optional<std::uint64_t> free_space(const std::filesystem::path& folder) {
    std::wstring name = std::filesystem::absolute(folder).native();
    if (name.empty() || name.back() != L'\\') name += L'\\';
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(name.c_str(), &available, nullptr, nullptr)) return std::nullopt;
    return available.QuadPart;
}

void* allocate_pages(std::size_t bytes) {
    void* pages = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!pages) throw std::bad_alloc();
    return pages;
}

void free_pages(void* pages, std::size_t) noexcept { VirtualFree(pages, 0, MEM_RELEASE); }

std::filesystem::path folder_of(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(L".") : folder;
}

// The process heap serves every thread; a thread reserves nothing of it for itself.
void share_allocator_among_threads() noexcept {}

// A thread's stack is 1 MiB of reserved address space here by default, of which there is plenty.
struct WorkerThread::State {
    std::thread thread;
};

WorkerThread::WorkerThread(std::function<void()> work)
    : state_(std::make_unique<State>(State{std::thread(std::move(work))})) {}

WorkerThread::~WorkerThread() { state_->thread.join(); }

void check_not_in_use(const std::filesystem::path& path) {
    HANDLE handle = CreateFileW(extended_path(path).c_str(), DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return;
    }
    const DWORD error = GetLastError();
    if (win32::held_by_another_program(error))
        throw SortError(FileOperation::create_output, path, error_code_of(error));
}

// Links are followed by the file functions themselves; the replace renames over the name given.
std::filesystem::path resolve_links(const std::filesystem::path& path) { return path; }

bool same_path_text(std::u16string_view a, std::u16string_view b) {
    // The comparison the file system makes of names: each character upper-cased.
    return CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a.data()), static_cast<int>(a.size()),
                                reinterpret_cast<const wchar_t*>(b.data()), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

std::filesystem::path to_path(std::u16string_view text, FileOperation failing) {
    // Names are UTF-16 here; a lone surrogate is refused as on the systems that need valid text.
    std::u16string readable(text);
    bool valid = true;
    for (std::size_t i = 0; i < readable.size(); ++i) {
        const bool high = readable[i] >= 0xD800 && readable[i] < 0xDC00;
        const bool low_next =
            i + 1 < readable.size() && readable[i + 1] >= 0xDC00 && readable[i + 1] < 0xE000;
        if (high && low_next) {
            ++i;
        } else if (readable[i] >= 0xD800 && readable[i] < 0xE000) {
            readable[i] = u'\uFFFD';
            valid = false;
        }
    }
    if (!valid)
        throw SortError(failing, std::filesystem::path(readable),
                        std::make_error_code(std::errc::illegal_byte_sequence));
    return std::filesystem::path(readable);
}

// ---- InputMap --------------------------------------------------------------------------------

namespace {

// The input file opened for reading in order, with its state; anything but a regular file is
// refused.
Handle open_input(const std::filesystem::path& path, FileState& state) {
    Handle handle = open_handle(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
    if (!handle) {
        const DWORD error = GetLastError();
        // Opening a folder fails with access denied; say what it is, as on POSIX.
        const DWORD attributes = GetFileAttributesW(extended_path(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            throw SortError(FileOperation::open_input, path,
                            std::make_error_code(std::errc::is_a_directory));
        throw SortError(FileOperation::open_input, path, error_code_of(error));
    }
    const auto opened = state_of(handle.get());
    if (!opened) throw SortError(FileOperation::open_input, path, last_error());
    if (!opened->regular) throw SortError(FileOperation::open_input, path, FileCause::not_a_file);
    state = *opened;
    return handle;
}

}  // namespace

std::string read_start(const std::filesystem::path& path, std::size_t limit, std::uint64_t& size) {
    FileState state;
    const Handle handle = open_input(path, state);
    size = state.size;
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(size, limit)), '\0');
    std::size_t read = 0;
    while (read < bytes.size()) {
        DWORD got = 0;
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - read, std::size_t{1} << 20));
        if (!ReadFile(handle.get(), bytes.data() + read, piece, &got, nullptr))
            throw SortError(FileOperation::read_input, path, last_error());
        if (got == 0) break;  // the file shrank
        read += got;
    }
    bytes.resize(read);
    return bytes;
}

InputMap::InputMap(const std::filesystem::path& path) : path_(path) {
    Handle handle = open_input(path, state_);
    if (state_.size > SIZE_MAX / 2)
        throw SortError(FileOperation::open_input, path,
                        std::make_error_code(std::errc::file_too_large));
    size_ = static_cast<std::size_t>(state_.size);
    if (size_ == 0) return;

    base_ = new (std::nothrow) char[size_];
    if (!base_)
        throw SortError(FileOperation::open_input, path,
                        std::make_error_code(std::errc::not_enough_memory));
    // Kept open until every piece is read.
    try {
        descriptor_ = descriptor_of(std::move(handle), path, _O_RDONLY);
    } catch (...) {
        delete[] base_;
        throw;
    }
}

std::uint64_t InputMap::unread() const noexcept { return size_ - read_; }

void InputMap::read_more() {
    if (read_ == size_) return;
    constexpr std::size_t piece_size = std::size_t{256} << 10;
    const DWORD piece = static_cast<DWORD>(std::min(size_ - read_, piece_size));
    DWORD got = 0;
    if (!ReadFile(handle_of(descriptor_), const_cast<char*>(base_) + read_, piece, &got, nullptr))
        throw SortError(FileOperation::read_input, path_, last_error());
    // The file shrank while it was read.
    if (got == 0) throw SortError(FileOperation::input_changed, path_);
    read_ += got;
    if (read_ < size_) return;
    // Closed once read, so that an in-place sort can rename its result over the input.
    _close(descriptor_);
    descriptor_ = -1;
}

InputMap::~InputMap() {
    if (descriptor_ >= 0) _close(descriptor_);
    // Giving back the memory of a large copy takes a while: on a thread of its own, so that the
    // job ends at once.
    if (size_ >= release_aside_bytes) {
        try {
            std::thread([copy = base_] { delete[] copy; }).detach();
            return;
        } catch (...) {
            // No thread to be had: at once, then.
        }
    }
    delete[] base_;
}

// The copy is in memory already; there is nothing to advise or to drop that could come back.
void InputMap::advise_sequential() const noexcept {}
void InputMap::advise_reread(std::uint64_t, std::uint64_t) const noexcept {}
void InputMap::release_before(std::uint64_t) noexcept {}

void InputMap::release(std::uint64_t, std::uint64_t) const noexcept {}
bool InputMap::lost_pages() const noexcept { return false; }

void InputMap::verify() const {
    const auto now = file_state(path_);
    if (!now || !same_state(*now, state_)) throw SortError(FileOperation::input_changed, path_);
}

// ---- InputFile and ScratchFile ---------------------------------------------------------------

namespace {

HANDLE handle_in(std::intptr_t handle) noexcept { return reinterpret_cast<HANDLE>(handle); }

// Reads [offset, offset + size) of a synchronous handle in pieces, the offset travelling in
// the OVERLAPPED structure. Returns the error of a failed read, ERROR_HANDLE_EOF when the file
// ends first.
DWORD read_at(HANDLE handle, std::uint64_t offset, char* buffer, std::size_t size) noexcept {
    while (size > 0) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!ReadFile(handle, buffer, piece, &got, &at)) return GetLastError();
        if (got == 0) return ERROR_HANDLE_EOF;
        buffer += got;
        size -= got;
        offset += got;
    }
    return ERROR_SUCCESS;
}

}  // namespace

InputFile::InputFile(const std::filesystem::path& path) : path_(path) {
    handle_ = reinterpret_cast<std::intptr_t>(open_input(path, state_).release());
}

InputFile::~InputFile() { close(); }

void InputFile::close() noexcept {
    if (handle_ != -1) CloseHandle(handle_in(handle_));
    handle_ = -1;
}

void InputFile::read(std::uint64_t offset, char* buffer, std::size_t size) const {
    const DWORD error = read_at(handle_in(handle_), offset, buffer, size);
    if (error == ERROR_HANDLE_EOF) throw SortError(FileOperation::input_changed, path_);
    if (error != ERROR_SUCCESS) throw SortError(FileOperation::read_input, path_, error_code_of(error));
}

void InputFile::verify() const {
    const auto now = file_state(path_);
    const bool held_same = handle_ == -1 || [&] {
        const auto held = state_of(handle_in(handle_));
        return held && same_state(*held, state_);
    }();
    if (!held_same || !now || !same_state(*now, state_))
        throw SortError(FileOperation::input_changed, path_);
}

ScratchFile::ScratchFile(const std::filesystem::path& folder) : folder_(folder) {
    // The system deletes the file when its last handle closes, also when the process is killed.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path name = temporary_name(folder / L"scratch");
        HANDLE handle = CreateFileW(extended_path(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            // Sparse, so that discard() gives room back; a file system without sparse files
            // keeps it until the file goes.
            DWORD returned = 0;
            DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
            handle_ = reinterpret_cast<std::intptr_t>(handle);
            return;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            throw SortError(FileOperation::create_scratch, folder, error_code_of(error));
    }
    throw SortError(FileOperation::create_scratch, folder, std::make_error_code(std::errc::file_exists));
}

ScratchFile::~ScratchFile() { CloseHandle(handle_in(handle_)); }

void ScratchFile::write(std::uint64_t offset, const char* bytes, std::size_t size) {
    while (size > 0) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD written = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!WriteFile(handle_in(handle_), bytes, piece, &written, &at))
            throw SortError(FileOperation::write_scratch, folder_, last_error());
        bytes += written;
        size -= written;
        offset += written;
    }
}

void ScratchFile::discard(std::uint64_t offset, std::uint64_t size) noexcept {
    if (size < (std::uint64_t{1} << 20)) return;
    FILE_ZERO_DATA_INFORMATION zero = {};
    zero.FileOffset.QuadPart = static_cast<LONGLONG>(offset);
    zero.BeyondFinalZero.QuadPart = static_cast<LONGLONG>(offset + size);
    DWORD returned = 0;
    DeviceIoControl(handle_in(handle_), FSCTL_SET_ZERO_DATA, &zero, sizeof zero, nullptr, 0, &returned, nullptr);
}

void ScratchFile::read(std::uint64_t offset, char* buffer, std::size_t size) const {
    const DWORD error = read_at(handle_in(handle_), offset, buffer, size);
    if (error != ERROR_SUCCESS)
        throw SortError(FileOperation::read_scratch, folder_,
                        error == ERROR_HANDLE_EOF ? std::make_error_code(std::errc::io_error)
                                                  : error_code_of(error));
}

// ---- OutputFile ------------------------------------------------------------------------------

OutputFile::~OutputFile() {
    if (descriptor_ < 0) return;
    // A temporary file not put in place goes with its handle; where it takes no mark, by name.
    const bool marked = regular_ && set_delete_mark(handle_of(descriptor_), true);
    const auto remove = [descriptor = descriptor_, name = regular_ && !marked ? extended_path(path_) : std::wstring()] {
        _close(descriptor);
        if (!name.empty()) DeleteFileW(name.c_str());
    };
    // Freeing the blocks of a large file takes a while: on a thread of its own, so that a
    // cancelled job ends at once.
    LARGE_INTEGER size{};
    if (regular_ && GetFileSizeEx(handle_of(descriptor_), &size) &&
        static_cast<std::uint64_t>(size.QuadPart) >= release_aside_bytes) {
        try {
            std::thread(remove).detach();
            return;
        } catch (...) {
            // No thread to be had: at once, then.
        }
    }
    remove();
}

OutputFile OutputFile::create_beside(const std::filesystem::path& final_path) {
    remove_leftovers(final_path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path name = temporary_name(final_path);
        // Not shared, so that no other program opens it and a later job can tell it is in use.
        HANDLE handle = CreateFileW(extended_path(name).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            throw SortError(FileOperation::create_output, final_path, error_code_of(error));
        }
        // Marked for deletion until replace(), so that a killed job leaves nothing; a file
        // system that marks a file but cannot take the mark away again would delete the
        // result, so the mark is tried both ways first. Without a mark the file keeps a name
        // the next job removes.
        if (set_delete_mark(handle, true) && !(set_delete_mark(handle, false) && set_delete_mark(handle, true))) {
            CloseHandle(handle);  // marked for good: it goes
            handle = CreateFileW(extended_path(name).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle == INVALID_HANDLE_VALUE) continue;
        }
        const int descriptor = descriptor_of(Handle(handle), final_path);
        return OutputFile(std::move(name), final_path, descriptor, true);
    }
    throw SortError(FileOperation::create_output, final_path,
                    std::make_error_code(std::errc::file_exists));
}

OutputFile OutputFile::open_existing(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(extended_path(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw SortError(FileOperation::create_output, path,
                        std::make_error_code(std::errc::is_a_directory));
    Handle handle = open_handle(path, GENERIC_WRITE, OPEN_EXISTING);
    if (!handle) throw SortError(FileOperation::create_output, path, last_error());
    const int descriptor = descriptor_of(std::move(handle), path);
    return OutputFile(path, path, descriptor, false);
}

void OutputFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle_of(descriptor_), bytes.data(), piece, &written, nullptr))
            throw SortError(FileOperation::write_output, report_as_, last_error());
        bytes.remove_prefix(written);
    }
}

void OutputFile::write_at(std::uint64_t offset, std::string_view bytes) {
    // The offset travels in the OVERLAPPED structure; the handle is synchronous, so each call
    // waits for its own write. Windows starts writing back by itself.
    while (!bytes.empty()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD written = 0;
        if (!WriteFile(handle_of(descriptor_), bytes.data(), piece, &written, &at))
            throw SortError(FileOperation::write_output, report_as_, last_error());
        bytes.remove_prefix(written);
        offset += written;
    }
}

void OutputFile::take_attributes_of(const FileState& replaced) {
    FILE_BASIC_INFO info = {};  // zero times: left as they are
    info.FileAttributes = replaced.permissions & kept_attributes;
    if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(handle_of(descriptor_), FileBasicInfo, &info, sizeof info))
        throw SortError(FileOperation::create_output, report_as_, last_error());
}

FlushHandle::~FlushHandle() {
    if (handle_ != invalid) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::error_code FlushHandle::flush() noexcept {
    return FlushFileBuffers(reinterpret_cast<HANDLE>(handle_)) ? std::error_code() : last_error();
}

FlushHandle OutputFile::flush_handle() const {
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle_of(descriptor_), GetCurrentProcess(), &duplicate, 0,
                         FALSE, DUPLICATE_SAME_ACCESS))
        throw SortError(FileOperation::write_output, report_as_, last_error());
    return FlushHandle(reinterpret_cast<std::intptr_t>(duplicate));
}

void OutputFile::flush() {
    if (regular_ && !FlushFileBuffers(handle_of(descriptor_)))
        throw SortError(FileOperation::write_output, report_as_, last_error());
}

void OutputFile::replace() {
    if (win32::refuses_replace(GetFileAttributesW(extended_path(report_as_).c_str())))
        throw SortError(FileOperation::replace_output, report_as_, FileCause::read_only_file);
    const HANDLE handle = handle_of(descriptor_);
    // The mark goes only now; should the rename fail, the destructor marks the file again.
    if (!set_delete_mark(handle, false) || !rename_by_handle(handle, report_as_))
        throw SortError(FileOperation::replace_output, report_as_, last_error());
    close();
}

void OutputFile::close() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (_close(descriptor) != 0)
        throw SortError(FileOperation::write_output, report_as_, last_error());
}

}  // namespace dravik::platform

namespace dravik {

std::error_code windows_error_code(unsigned long error) noexcept {
    return platform::win32::error_code_of(static_cast<DWORD>(error));
}

}  // namespace dravik

// ---- Code page 932 ---------------------------------------------------------------------------

namespace dravik {

// Encoding through Windows' converter of code page 932 (never the machine's ANSI code page),
// without best-fit look-alikes, so that a character outside the code page is refused as on
// Linux.
bool CodePage::encode(std::u16string_view text, std::string& out) const {
    if (text.empty()) return true;
    // A character outside the BMP is one "?" as on Linux; Windows would write one per unit.
    std::u16string single_units(text);
    std::erase_if(single_units, [&, i = std::size_t{0}](char16_t& unit) mutable {
        const bool low_of_pair = unit >= 0xDC00 && unit < 0xE000 && i > 0 &&
                                 text[i - 1] >= 0xD800 && text[i - 1] < 0xDC00;
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
            unit = u'\uFFFF';  // no bytes in the code page: "?", and reported
        ++i;
        return low_of_pair;
    });
    const auto* units = reinterpret_cast<const wchar_t*>(single_units.data());
    const int count = static_cast<int>(single_units.size());
    const std::size_t old_size = out.size();
    // Two bytes per unit at most.
    out.resize(old_size + 2 * single_units.size());
    BOOL used_default = FALSE;
    const int length = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, units, count,
                                           out.data() + old_size, 2 * count, "?", &used_default);
    out.resize(old_size + static_cast<std::size_t>(length > 0 ? length : 0));
    return length > 0 && !used_default;
}

}  // namespace dravik
