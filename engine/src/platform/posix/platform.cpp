// The platform layer on POSIX systems (Linux first: madvise and the SIGBUS details are Linux's).

#include "platform.hpp"
#include "temporary_names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace dravik::platform {
namespace {

std::error_code last_error() noexcept { return {errno, std::generic_category()}; }

FileState state_of(const struct stat& status) noexcept {
    FileState state;
    state.device = static_cast<std::uint64_t>(status.st_dev);
    state.inode = static_cast<std::uint64_t>(status.st_ino);
    state.size = static_cast<std::uint64_t>(status.st_size);
    state.modified_ns = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
                        status.st_mtim.tv_nsec;
    state.permissions = static_cast<std::uint32_t>(status.st_mode & 0777);
    state.owner = static_cast<std::uint32_t>(status.st_uid);
    state.group = static_cast<std::uint32_t>(status.st_gid);
    state.regular = S_ISREG(status.st_mode);
    return state;
}

bool same_state(const FileState& a, const FileState& b) noexcept {
    return a.same_file(b) && a.size == b.size && a.modified_ns == b.modified_ns;
}

// ---- Surviving a shrinking input -------------------------------------------------------------
//
// A read through the map of a file that shrank raises SIGBUS. When the faulting address lies in
// one of the registered input maps, the handler maps a page of zeros over the faulting page,
// notes the fault for that map and returns, so the read is retried and finds zeros; the next
// verify() finds the lost pages and fails the job as a failed read. A fault anywhere else gets the action that was there
// before and is raised again.

struct MapSlot {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> faulted{false};
};

constexpr std::size_t max_maps = 16;
std::array<MapSlot, max_maps> map_slots;
std::atomic<std::uintptr_t> page_mask{0};
struct sigaction previous_sigbus_action;

void on_sigbus(int signal_number, siginfo_t* info, void*) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (MapSlot& slot : map_slots) {
        const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= slot.end.load(std::memory_order_acquire))
            continue;
        const std::uintptr_t mask = page_mask.load(std::memory_order_relaxed);
        void* page = reinterpret_cast<void*>(address & ~mask);
        if (mmap(page, mask + 1, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
            MAP_FAILED) {
            slot.faulted.store(true, std::memory_order_release);
            return;
        }
        break;
    }
    sigaction(SIGBUS, &previous_sigbus_action, nullptr);
    raise(signal_number);
}

void install_sigbus_handler() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        page_mask.store(static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)) - 1);
        struct sigaction action = {};
        action.sa_sigaction = &on_sigbus;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &previous_sigbus_action);
    });
}

int register_map(const char* base, std::size_t size) noexcept {
    for (std::size_t i = 0; i < max_maps; ++i) {
        std::uintptr_t expected = 0;
        MapSlot& slot = map_slots[i];
        // Claim the slot with a placeholder, then publish the real range.
        if (slot.begin.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
            slot.faulted.store(false, std::memory_order_relaxed);
            slot.end.store(reinterpret_cast<std::uintptr_t>(base) + size,
                           std::memory_order_release);
            slot.begin.store(reinterpret_cast<std::uintptr_t>(base), std::memory_order_release);
            return static_cast<int>(i);
        }
    }
    return -1;
}

void unregister_map(int slot) noexcept {
    map_slots[static_cast<std::size_t>(slot)].end.store(0, std::memory_order_release);
    map_slots[static_cast<std::size_t>(slot)].begin.store(0, std::memory_order_release);
}

// ---- Temporary files ------------------------------------------------------------------------

// ".<name>.dravik-XXXXXX"; a very long name is left out so the result stays a valid name.
std::filesystem::path temporary_name(const std::filesystem::path& final_path) {
    return folder_of(final_path) /
           platform::temporary_name<char>(final_path.filename().native(),
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
                                          static_cast<std::uint64_t>(getpid()));
}

// A job holds a lock on its temporary file while it writes it, so that a later job can tell
// the file of a killed job (nobody holds it) from one that is being written. The lock belongs
// to the open file description (not to the process), and covers the whole file. Returns 0 or
// the error: EAGAIN or EACCES when another holds it, another where the file system has no
// such locks.
int lock_whole_file(int descriptor) noexcept {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
    if (fcntl(descriptor, F_OFD_SETLK, &lock) == 0) return 0;
#else
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) return 0;
#endif
    return errno == EWOULDBLOCK ? EAGAIN : errno;
}

bool same_inode(const struct stat& a, const struct stat& b) noexcept {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in `folder` still names the file open as `descriptor`.
bool still_named(int folder, const char* name, int descriptor) noexcept {
    struct stat opened;
    struct stat named;
    return fstat(descriptor, &opened) == 0 &&
           fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_inode(opened, named);
}

// Removes the temporary files beside `final_path` that jobs writing it left when they were
// killed: the names temporary_name() gives it, regular files of this user that nobody holds
// locked. Where the file system has no locks, nothing is removed. Failures change nothing.
void remove_leftovers(const std::filesystem::path& final_path) noexcept {
    try {
        const std::string prefix = temporary_prefix<char>(final_path.filename().native());
        const int folder = open(folder_of(final_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) return;
        const int listed = dup(folder);
        DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
        if (!listing) {
            if (listed >= 0) close(listed);
            close(folder);
            return;
        }
        while (const dirent* entry = readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (!name.starts_with(prefix) || !is_temporary_suffix(name.substr(prefix.size()))) continue;
            // For writing, which the lock needs; without following a link, without waiting.
            const int file = openat(folder, entry->d_name,
                                    O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (file < 0) continue;
            struct stat status;
            // Locked, the file is no longer another job's; the name is checked again, so that
            // only the file locked goes.
            if (fstat(file, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
                lock_whole_file(file) == 0 && still_named(folder, entry->d_name, file))
                unlinkat(folder, entry->d_name, 0);
            close(file);
        }
        closedir(listing);
        close(folder);
    } catch (...) {
        // Memory for a name: the leftovers stay for another time.
    }
}

// Makes the folder's entries durable, so that a power loss cannot take back a rename that was
// reported done. A folder this process may not open for reading is left to the system.
void sync_folder(const std::filesystem::path& folder, const std::filesystem::path& report_as) {
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    const bool synced = fsync(descriptor) == 0;
    const std::error_code error = last_error();
    close(descriptor);
    // Some file systems cannot sync a folder at all (EINVAL); there is nothing to wait for then.
    if (!synced && error != std::errc::invalid_argument)
        throw SortError(FileOperation::replace_output, report_as, error);
}

// ---- Memory --------------------------------------------------------------------------------

// The first line of a small system file; empty when it cannot be read.
std::string first_line(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::optional<std::uint64_t> number_in(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end == text.data()) return std::nullopt;
    return value;
}

// What a memory controller's limit leaves: the least over `group` and the groups above it
// under `root` of limit less usage, read from the files `limit` and `usage` of each.
std::optional<std::uint64_t> group_room(const std::filesystem::path& root, std::string_view group,
                                        const char* limit, const char* usage) {
    std::optional<std::uint64_t> room;
    std::filesystem::path folder = root / std::filesystem::path(group).relative_path();
    for (;;) {
        const auto most = number_in(first_line(folder / limit));  // "max": no limit
        const auto used = number_in(first_line(folder / usage));
        if (most && used) {
            const std::uint64_t left = *most > *used ? *most - *used : 0;
            room = room ? std::min(*room, left) : left;
        }
        if (folder == root || !folder.has_relative_path() || folder.parent_path() == folder) break;
        folder = folder.parent_path();
    }
    return room;
}

// The room the process's memory group leaves: version 2 ("0::/path") or version 1 (a line
// naming the memory controller) of the control groups.
std::optional<std::uint64_t> memory_group_room() {
    std::ifstream groups("/proc/self/cgroup");
    std::optional<std::uint64_t> room;
    const auto take = [&room](std::optional<std::uint64_t> left) {
        if (left) room = room ? std::min(*room, *left) : *left;
    };
    for (std::string line; std::getline(groups, line);) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        if (line.starts_with("0::"))
            take(group_room("/sys/fs/cgroup", group, "memory.max", "memory.current"));
        else if (("," + controllers + ",").find(",memory,") != std::string::npos)
            take(group_room("/sys/fs/cgroup/memory", group, "memory.limit_in_bytes",
                            "memory.usage_in_bytes"));
    }
    return room;
}

// Files from this size on are let go on a thread of their own.
constexpr std::size_t release_aside_bytes = std::size_t{16} << 20;

// Lets go of a mapping (when `base`) and a descriptor (when not negative) of a file of `size`
// bytes. When that file was replaced, the last of them frees its blocks, which takes a while
// for a large file: such a one is let go on a thread of its own, so that the job ends at once.
void let_go(void* base, std::size_t size, int descriptor) noexcept {
    const auto now = [base, size, descriptor] {
        if (base) munmap(base, size);
        if (descriptor >= 0) ::close(descriptor);
    };
    if (size >= release_aside_bytes) {
        try {
            std::thread(now).detach();
            return;
        } catch (...) {
            // No thread to be had: at once, then.
        }
    }
    now();
}

}  // namespace

std::optional<std::uint64_t> available_memory() {
    std::optional<std::uint64_t> available;
    std::ifstream info("/proc/meminfo");
    for (std::string line; std::getline(info, line);) {
        if (!line.starts_with("MemAvailable:")) continue;
        std::string_view rest = std::string_view(line).substr(13);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        if (const auto kib = number_in(rest)) available = *kib * 1024;
        break;
    }
    if (const auto room = memory_group_room())
        available = available ? std::min(*available, *room) : *room;
    return available;
}

std::optional<std::uint64_t> free_space(const std::filesystem::path& folder) {
    struct statvfs status;
    if (statvfs(folder.c_str(), &status) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
}

void* allocate_pages(std::size_t bytes) {
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    return pages;
}

void free_pages(void* pages, std::size_t bytes) noexcept { munmap(pages, bytes); }

std::filesystem::path folder_of(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

std::optional<FileState> file_state(const std::filesystem::path& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    return state_of(status);
}

std::error_code write_refusal(const std::filesystem::path& path) {
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return {};
    // The file exists, so its folders may be searched: a refusal of access is the file's own.
    if (errno == EACCES) return FileCause::read_only_file;
    return last_error();
}

std::filesystem::path resolve_links(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    // The same bound as the system's own for a chain of links.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status;
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 256),
                           '\0');
        const ssize_t length = readlink(current.c_str(), target.data(), target.size());
        if (length < 0) return current;
        target.resize(static_cast<std::size_t>(length));
        const std::filesystem::path next(target);
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current;
}

void check_not_in_use(const std::filesystem::path&) {}

unsigned processor_count() noexcept {
#ifdef CPU_COUNT
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

void share_allocator_among_threads() noexcept {
#ifdef M_ARENA_MAX
    static std::once_flag shared;
    std::call_once(shared, [] { mallopt(M_ARENA_MAX, 1); });
#endif
}

struct WorkerThread::State {
    std::function<void()> work;
    pthread_t thread{};
    void* stack = MAP_FAILED;
    std::size_t stack_bytes = 0;
};

// The stack is the thread's own mapping, not one from the C library's pool: the library keeps
// up to 40 MiB of the stacks of ended threads, which a job on fewer threads after a job that ran
// out of memory would lack.
WorkerThread::WorkerThread(std::function<void()> work)
    : state_(std::make_unique<State>(State{std::move(work)})) {
    // Deep enough for the ordering's recursion (one frame per halving) many times over.
    constexpr std::size_t usable = std::size_t{1} << 20;
    const std::size_t guard = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t size = std::max<std::size_t>(usable, PTHREAD_STACK_MIN);
    State& state = *state_;
    state.stack_bytes = guard + size;
    state.stack = mmap(nullptr, state.stack_bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (state.stack == MAP_FAILED)
        throw std::system_error(errno, std::generic_category(), "thread stack");
    // A page that faults below the stack, so that an overflow stops the program.
    mprotect(state.stack, guard, PROT_NONE);
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error == 0) {
        error = pthread_attr_setstack(&attributes, static_cast<char*>(state.stack) + guard, size);
        if (error == 0)
            error = pthread_create(
                &state.thread, &attributes,
                [](void* argument) -> void* {
                    static_cast<State*>(argument)->work();
                    return nullptr;
                },
                &state);
        pthread_attr_destroy(&attributes);
    }
    if (error != 0) {
        munmap(state.stack, state.stack_bytes);
        throw std::system_error(error, std::generic_category(), "pthread_create");
    }
}

WorkerThread::~WorkerThread() {
    pthread_join(state_->thread, nullptr);
    munmap(state_->stack, state_->stack_bytes);
}

bool same_path_text(std::u16string_view a, std::u16string_view b) { return a == b; }

std::filesystem::path to_path(std::u16string_view text, FileOperation failing) {
    try {
        return std::filesystem::path(std::u16string(text));
    } catch (const std::system_error&) {
        // Name the file readably in the error: each lone surrogate shown as U+FFFD.
        std::u16string readable(text);
        for (std::size_t i = 0; i < readable.size(); ++i) {
            const bool high = readable[i] >= 0xD800 && readable[i] < 0xDC00;
            const bool low_next = i + 1 < readable.size() && readable[i + 1] >= 0xDC00 &&
                                  readable[i + 1] < 0xE000;
            if (high && low_next)
                ++i;
            else if (readable[i] >= 0xD800 && readable[i] < 0xE000)
                readable[i] = u'\uFFFD';
        }
        throw SortError(failing, std::filesystem::path(readable),
                        std::make_error_code(std::errc::illegal_byte_sequence));
    }
}

// ---- InputMap --------------------------------------------------------------------------------

InputMap::InputMap(const std::filesystem::path& path) : path_(path) {
    // Without blocking: a pipe without a writer (or a device that waits for a line) would hold
    // the opening for ever, and is refused below as no regular file.
    descriptor_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor_ < 0) throw SortError(FileOperation::open_input, path, last_error());
    struct stat status;
    if (fstat(descriptor_, &status) != 0) {
        const std::error_code error = last_error();
        close(descriptor_);
        throw SortError(FileOperation::open_input, path, error);
    }
    state_ = state_of(status);
    const auto fail = [&](std::errc error) {
        close(descriptor_);
        throw SortError(FileOperation::open_input, path, std::make_error_code(error));
    };
    if (S_ISDIR(status.st_mode)) fail(std::errc::is_a_directory);
    if (!state_.regular) {
        close(descriptor_);
        throw SortError(FileOperation::open_input, path, FileCause::not_a_file);
    }
    size_ = static_cast<std::size_t>(state_.size);
    if (size_ == 0) return;

    install_sigbus_handler();
    void* base = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, descriptor_, 0);
    if (base == MAP_FAILED) {
        const std::error_code error = last_error();
        close(descriptor_);
        throw SortError(FileOperation::open_input, path, error);
    }
    base_ = static_cast<const char*>(base);
    slot_ = register_map(base_, size_);
    if (slot_ < 0) {
        munmap(base, size_);
        fail(std::errc::too_many_files_open);
    }
}

std::string read_start(const std::filesystem::path& path, std::size_t limit, std::uint64_t& size) {
    // A map costs nothing of the file's size; only the pages copied are read.
    const InputMap input(path);
    size = input.bytes().size();
    std::string bytes(input.bytes().substr(0, limit));
    if (input.lost_pages())
        throw SortError(FileOperation::read_input, path, std::make_error_code(std::errc::io_error));
    return bytes;
}

InputMap::~InputMap() {
    if (base_) unregister_map(slot_);
    let_go(const_cast<char*>(base_), size_, descriptor_);
}

std::uint64_t InputMap::unread() const noexcept { return 0; }
void InputMap::read_more() {}

void InputMap::advise_sequential() const noexcept {
    if (base_) madvise(const_cast<char*>(base_), size_, MADV_SEQUENTIAL);
}

void InputMap::advise_reread(std::uint64_t begin, std::uint64_t end) const noexcept {
    if (!base_) return;
    const std::uint64_t mask = page_mask.load(std::memory_order_relaxed);
    const std::uint64_t first = begin & ~mask;
    const std::uint64_t last = std::min<std::uint64_t>(end, size_);
    if (first >= last) return;
    char* const pages = const_cast<char*>(base_) + first;
    const auto length = static_cast<std::size_t>(last - first);
    madvise(pages, length, MADV_NORMAL);
#ifdef MADV_POPULATE_READ
    // Map every page in one call rather than one fault at a time as the records are read.
    if (madvise(pages, length, MADV_POPULATE_READ) == 0) return;
#endif
    madvise(pages, length, MADV_WILLNEED);
}

void InputMap::release_before(std::uint64_t end) noexcept {
    if (!base_) return;
    const std::size_t mask = page_mask.load(std::memory_order_relaxed);
    const std::size_t page_end = static_cast<std::size_t>(std::min<std::uint64_t>(end, size_)) & ~mask;
    if (page_end <= released_) return;
    madvise(const_cast<char*>(base_) + released_, page_end - released_, MADV_DONTNEED);
    released_ = page_end;
}

void InputMap::release(std::uint64_t begin, std::uint64_t end) const noexcept {
    if (!base_) return;
    const std::uint64_t mask = page_mask.load(std::memory_order_relaxed);
    const std::uint64_t first = (begin + mask) & ~mask;
    const std::uint64_t last = std::min<std::uint64_t>(end, size_) & ~mask;
    if (first < last)
        madvise(const_cast<char*>(base_) + first, static_cast<std::size_t>(last - first), MADV_DONTNEED);
}

bool InputMap::lost_pages() const noexcept {
    return slot_ >= 0 &&
           map_slots[static_cast<std::size_t>(slot_)].faulted.load(std::memory_order_relaxed);
}

void InputMap::verify() const {
    struct stat status;
    const auto now = file_state(path_);
    if (fstat(descriptor_, &status) != 0 || !same_state(state_of(status), state_) || !now ||
        !same_state(*now, state_))
        throw SortError(FileOperation::input_changed, path_);
    if (lost_pages())
        throw SortError(FileOperation::read_input, path_, std::make_error_code(std::errc::io_error));
}

// ---- InputFile -------------------------------------------------------------------------------

InputFile::InputFile(const std::filesystem::path& path) : path_(path) {
    // Without waiting for a writer should the name be a FIFO; regular files read as usual.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) throw SortError(FileOperation::open_input, path, last_error());
    handle_ = descriptor;
    struct stat status;
    std::error_code error;
    if (fstat(descriptor, &status) != 0) error = last_error();
    else if (S_ISDIR(status.st_mode)) error = std::make_error_code(std::errc::is_a_directory);
    else if (!S_ISREG(status.st_mode)) error = FileCause::not_a_file;
    if (error) {
        ::close(descriptor);
        throw SortError(FileOperation::open_input, path, error);
    }
    state_ = state_of(status);
    posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
}

InputFile::~InputFile() { close(); }

void InputFile::close() noexcept {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

void InputFile::read(std::uint64_t offset, char* buffer, std::size_t size) const {
    while (size > 0) {
        const ssize_t got = pread(static_cast<int>(handle_), buffer, size, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw SortError(FileOperation::read_input, path_, last_error());
        }
        if (got == 0) throw SortError(FileOperation::input_changed, path_);
        buffer += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
}

void InputFile::verify() const {
    struct stat status;
    const auto now = file_state(path_);
    const bool held_same = handle_ < 0 || (fstat(static_cast<int>(handle_), &status) == 0 &&
                                           same_state(state_of(status), state_));
    if (!held_same || !now || !same_state(*now, state_))
        throw SortError(FileOperation::input_changed, path_);
}

// ---- ScratchFile -----------------------------------------------------------------------------

ScratchFile::ScratchFile(const std::filesystem::path& folder) : folder_(folder) {
    const int unnamed = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        handle_ = unnamed;
        return;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT && errno != EINVAL)
        throw SortError(FileOperation::create_scratch, folder, last_error());
    // A name only for the moment between its creation and its removal; one that a job killed
    // in that moment left goes first.
    remove_leftovers(folder / "scratch");
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path name = temporary_name(folder / "scratch");
        const int descriptor = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor >= 0) {
            unlink(name.c_str());
            handle_ = descriptor;
            return;
        }
        if (errno != EEXIST) break;
    }
    throw SortError(FileOperation::create_scratch, folder, last_error());
}

ScratchFile::~ScratchFile() { ::close(static_cast<int>(handle_)); }

void ScratchFile::write(std::uint64_t offset, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = pwrite(static_cast<int>(handle_), bytes, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            throw SortError(FileOperation::write_scratch, folder_, last_error());
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
}

void ScratchFile::discard(std::uint64_t offset, std::uint64_t size) noexcept {
    if (size < (std::uint64_t{1} << 20)) return;
#ifdef FALLOC_FL_PUNCH_HOLE
    // Whole pages only, so that the bytes around the run stay as they are.
    const std::uint64_t mask = page_mask.load(std::memory_order_relaxed) | 4095;
    const std::uint64_t first = (offset + mask) & ~mask;
    const std::uint64_t last = (offset + size) & ~mask;
    if (first < last)
        fallocate(static_cast<int>(handle_), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                  static_cast<off_t>(first), static_cast<off_t>(last - first));
#else
    (void)offset;
    (void)size;
#endif
}

void ScratchFile::read(std::uint64_t offset, char* buffer, std::size_t size) const {
    while (size > 0) {
        const ssize_t got = pread(static_cast<int>(handle_), buffer, size, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw SortError(FileOperation::read_scratch, folder_, last_error());
        }
        if (got == 0)
            throw SortError(FileOperation::read_scratch, folder_, std::make_error_code(std::errc::io_error));
        buffer += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
}

// ---- OutputFile ------------------------------------------------------------------------------

OutputFile::~OutputFile() {
    if (descriptor_ < 0) return;
    // The name goes first, while the lock still keeps the file from other jobs; the file goes
    // with its last descriptor (a large one on a thread of its own, where freeing its blocks
    // takes a while).
    if (regular_ && !path_.empty()) unlink(path_.c_str());
    struct stat status;
    const bool known = regular_ && fstat(descriptor_, &status) == 0;
    let_go(nullptr, known ? static_cast<std::size_t>(status.st_size) : 0, descriptor_);
}

OutputFile OutputFile::create_beside(const std::filesystem::path& final_path) {
    remove_leftovers(final_path);
    // An unnamed file where the file system has them: a job killed half way leaves nothing. It
    // is locked as well, for the moment between its naming and its rename.
    const int unnamed = open(folder_of(final_path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (unnamed >= 0) {
        lock_whole_file(unnamed);
        return OutputFile({}, final_path, unnamed, true);
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT && errno != EINVAL)
        throw SortError(FileOperation::create_output, final_path, last_error());
    const int folder = open(folder_of(final_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) throw SortError(FileOperation::create_output, final_path, last_error());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path name = temporary_name(final_path);
        const std::string entry = name.filename().native();
        const int descriptor = openat(folder, entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            if (errno == EEXIST) continue;
            const std::error_code error = last_error();
            ::close(folder);
            throw SortError(FileOperation::create_output, final_path, error);
        }
        // A job removing leftovers may have taken the file in the moment before the lock: it
        // holds it, or has removed its name. Another name then.
        const int locked = lock_whole_file(descriptor);
        if (locked == EAGAIN || locked == EACCES || !still_named(folder, entry.c_str(), descriptor)) {
            ::close(descriptor);
            continue;
        }
        ::close(folder);
        return OutputFile(std::move(name), final_path, descriptor, true);
    }
    ::close(folder);
    throw SortError(FileOperation::create_output, final_path, std::make_error_code(std::errc::file_exists));
}

OutputFile OutputFile::open_existing(const std::filesystem::path& path) {
    const int descriptor = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) throw SortError(FileOperation::create_output, path, last_error());
    return OutputFile(path, path, descriptor, false);
}

void OutputFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw SortError(FileOperation::write_output, report_as_, last_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void OutputFile::write_at(std::uint64_t offset, std::string_view bytes) {
    const std::uint64_t begin = offset;
    while (!bytes.empty()) {
        const ssize_t written =
            pwrite(descriptor_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            throw SortError(FileOperation::write_output, report_as_, last_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
#ifdef SYNC_FILE_RANGE_WRITE
    // Only a start: fsync() in finish() still waits for every byte. A file system that cannot
    // do this leaves everything to fsync().
    sync_file_range(descriptor_, static_cast<off_t>(begin), static_cast<off_t>(offset - begin),
                    SYNC_FILE_RANGE_WRITE);
#endif
}

void OutputFile::take_attributes_of(const FileState& replaced) {
    // Only the superuser may give a file away; anybody else keeps the file as their own. The
    // owner goes first, since a change of owner can clear permission bits.
    if (fchown(descriptor_, static_cast<uid_t>(replaced.owner), static_cast<gid_t>(replaced.group)) != 0 &&
        errno != EPERM)
        throw SortError(FileOperation::create_output, report_as_, last_error());
    if (fchmod(descriptor_, static_cast<mode_t>(replaced.permissions)) != 0)
        throw SortError(FileOperation::create_output, report_as_, last_error());
}

FlushHandle::~FlushHandle() {
    if (handle_ != invalid) ::close(static_cast<int>(handle_));
}

std::error_code FlushHandle::flush() noexcept {
    return fsync(static_cast<int>(handle_)) == 0 ? std::error_code() : last_error();
}

FlushHandle OutputFile::flush_handle() const {
    const int duplicate = fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) throw SortError(FileOperation::write_output, report_as_, last_error());
    return FlushHandle(duplicate);
}

void OutputFile::flush() {
    if (regular_ && fsync(descriptor_) != 0)
        throw SortError(FileOperation::write_output, report_as_, last_error());
}

void OutputFile::replace() {
    if (path_.empty()) give_name();
    // Nothing that allocates comes after the rename: what the rename has done is reported done.
    const std::filesystem::path folder = folder_of(report_as_);
    // The file replaced is held across the rename, so that its blocks are freed when it is let
    // go rather than in the rename.
    struct Held {
        int descriptor;
        std::size_t size = 0;
        ~Held() { let_go(nullptr, size, descriptor); }
    } replaced{open(report_as_.c_str(), O_PATH | O_CLOEXEC)};
    struct stat status;
    if (replaced.descriptor >= 0 && fstat(replaced.descriptor, &status) == 0)
        replaced.size = static_cast<std::size_t>(status.st_size);
    if (rename(path_.c_str(), report_as_.c_str()) != 0)
        throw SortError(FileOperation::replace_output, report_as_, last_error());
    path_.clear();
    // Open until now, so that its lock kept the named file from other jobs' removal.
    const int descriptor = std::exchange(descriptor_, -1);
    const bool closed = ::close(descriptor) == 0;
    const std::error_code close_error = last_error();
    sync_folder(folder, report_as_);
    if (!closed) throw SortError(FileOperation::write_output, report_as_, close_error);
}

void OutputFile::close() {
    const int descriptor = std::exchange(descriptor_, -1);
    if (::close(descriptor) != 0)
        throw SortError(FileOperation::write_output, report_as_, last_error());
}

void OutputFile::give_name() {
    // Through /proc rather than AT_EMPTY_PATH, which older kernels grant only to privileged
    // processes.
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path name = temporary_name(report_as_);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            path_ = std::move(name);
            return;
        }
        if (errno != EEXIST) break;
    }
    throw SortError(FileOperation::create_output, report_as_, last_error());
}

}  // namespace dravik::platform
