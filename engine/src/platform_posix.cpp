// The platform layer on POSIX systems (Linux first: madvise and the SIGBUS details are Linux's).

#include "platform.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace dravik::platform {
namespace {

std::error_code last_error() noexcept { return {errno, std::generic_category()}; }

// Permissions keep just the nine rwx bits, so set-user-ID, set-group-ID and sticky bits are
// dropped. The time is folded into nanoseconds: 2 s plus 5 ns gives 2'000'000'005.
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

// Owner, group and permissions are left out on purpose of the comparison: a chmod during the job
// does not count as changed content.
bool same_state(const FileState& a, const FileState& b) noexcept {
    return a.same_file(b) && a.size == b.size && a.modified_ns == b.modified_ns;
}

// ---- Surviving a shrinking input -------------------------------------------------------------
//
// A read through the map of a file that shrank raises SIGBUS. When the faulting address lies in
// one of the registered input maps, the handler maps a page of zeros over the faulting page,
// notes the fault for that map and returns, so the read is retried and finds zeros; the engine
// then sees changed() and fails the job. A fault anywhere else gets the action that was there
// before and is raised again.

struct MapSlot {
    // 0 marks a free slot and 1 a claimed one whose range is not published yet; other values are
    // the map's first address. `end` is exclusive.
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> faulted{false};
};

// Bounds the non-empty inputs open at once. With every slot taken, the InputMap constructor fails
// with too_many_files_open.
constexpr std::size_t max_maps = 16;
std::array<MapSlot, max_maps> map_slots;
// Page size minus one, so 4096-byte pages give 0xFFF. It stays 0 until install_sigbus_handler()
// has run.
std::atomic<std::uintptr_t> page_mask{0};
struct sigaction previous_sigbus_action;

// Runs on the thread that faulted, possibly in the middle of any other code, so it reads the slots
// through atomics and takes no lock.
void on_sigbus(int signal_number, siginfo_t* info, void*) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (MapSlot& slot : map_slots) {
        const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= slot.end.load(std::memory_order_acquire))
            continue;
        // Clearing the low bits gives the start of the page: with 4096-byte pages, a fault at
        // 0x12345 maps the page at 0x12000.
        const std::uintptr_t mask = page_mask.load(std::memory_order_relaxed);
        void* page = reinterpret_cast<void*>(address & ~mask);
        // MAP_FIXED puts the zeros in place of the file page at the same address, so the map keeps
        // its extent and one munmap() still covers it.
        if (mmap(page, mask + 1, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
            MAP_FAILED) {
            slot.faulted.store(true, std::memory_order_release);
            return;
        }
        // The zero page could not be mapped, so a retry would fault again; the previous action
        // takes over.
        break;
    }
    // SIGBUS is blocked while its handler runs, so the raised signal is delivered to the restored
    // action once this function returns.
    sigaction(SIGBUS, &previous_sigbus_action, nullptr);
    raise(signal_number);
}

void install_sigbus_handler() {
    // Once per process: a second installation would save on_sigbus itself as the previous action,
    // and a foreign fault would then come back here without end.
    static std::once_flag installed;
    std::call_once(installed, [] {
        // Set before sigaction(), because the handler computes page addresses from it as soon as
        // it is installed.
        page_mask.store(static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)) - 1);
        struct sigaction action = {};
        action.sa_sigaction = &on_sigbus;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &previous_sigbus_action);
    });
}

// Returns the index of the claimed slot, or -1 when none is free. Several threads may register at
// once; the compare-exchange lets just one of them win a slot.
int register_map(const char* base, std::size_t size) noexcept {
    for (std::size_t i = 0; i < max_maps; ++i) {
        // Reset for each slot, since a failed exchange overwrites it with the value found there.
        std::uintptr_t expected = 0;
        MapSlot& slot = map_slots[i];
        // Claim the slot with a placeholder, then publish the real range.
        if (slot.begin.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
            slot.faulted.store(false, std::memory_order_relaxed);
            // The end goes before the begin: a handler that reads the real begin then also sees
            // the end belonging to it.
            slot.end.store(reinterpret_cast<std::uintptr_t>(base) + size,
                           std::memory_order_release);
            slot.begin.store(reinterpret_cast<std::uintptr_t>(base), std::memory_order_release);
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Emptying the range first means the slot matches no address by the time a begin of 0 offers it to
// the next register_map().
void unregister_map(int slot) noexcept {
    map_slots[static_cast<std::size_t>(slot)].end.store(0, std::memory_order_release);
    map_slots[static_cast<std::size_t>(slot)].begin.store(0, std::memory_order_release);
}

// ---- Temporary names -------------------------------------------------------------------------

std::string random_suffix() {
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // One generator per thread, so no lock is needed. Names may still collide; the callers create
    // them exclusively and try again with a new suffix.
    thread_local std::mt19937_64 random{std::random_device{}() ^
                                        static_cast<std::uint64_t>(getpid())};
    std::string suffix(6, ' ');
    // The subtraction leaves out the terminating null, so the index runs over the 62 letters and
    // digits.
    for (char& c : suffix) c = letters[random() % (sizeof letters - 1)];
    return suffix;
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    // A bare name such as "data.csv" has an empty parent, which open() would reject; "." names the
    // same folder.
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// ".<name>.dravik-XXXXXX"; a very long name is left out so the result stays a valid name.
std::filesystem::path temporary_name(const std::filesystem::path& final_path) {
    const std::string name = final_path.filename().native();
    // At the limit the name has 1 + 200 + 8 + 6 = 215 bytes, within the 255 that file systems
    // commonly allow.
    const std::string stem = name.size() <= 200 ? "." + name : std::string();
    return folder_of(final_path) / (stem + ".dravik-" + random_suffix());
}

// Makes the folder's entries durable, so that a power loss cannot take back a rename that was
// reported done. A folder this process may not open for reading is left to the system.
void sync_folder(const std::filesystem::path& folder, const std::filesystem::path& report_as) {
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    const bool synced = fsync(descriptor) == 0;
    // Taken before close(), which may overwrite errno. It has meaning only when the sync failed.
    const std::error_code error = last_error();
    close(descriptor);
    // Some file systems cannot sync a folder at all (EINVAL); there is nothing to wait for then.
    if (!synced && error != std::errc::invalid_argument)
        throw SortError(FileOperation::replace_output, report_as, error);
}

}  // namespace

// Follows links, and gives nullopt for any failure of stat(), not just for a missing file.
std::optional<FileState> file_state(const std::filesystem::path& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    return state_of(status);
}

bool may_write(const std::filesystem::path& path) {
    // AT_EACCESS asks for the effective user and group, the ones open() will be judged by, instead
    // of the real ones.
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

std::filesystem::path resolve_links(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    // The same bound as the system's own for a chain of links.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status;
        // Ends at the first path that is not a link. A path that does not exist ends the walk too,
        // so a link to a file yet to be created yields that file's path.
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        // Some file systems, /proc among them, report a size of 0 for links, hence the fallback of
        // 256.
        std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 256),
                           '\0');
        const ssize_t length = readlink(current.c_str(), target.data(), target.size());
        if (length < 0) return current;
        target.resize(static_cast<std::size_t>(length));
        const std::filesystem::path next(target);
        // A relative target counts from the link's own folder: /data/out.csv pointing to
        // old/out.csv gives /data/old/out.csv.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current;
}

// Nothing to check here: on POSIX a file can be renamed over while another program has it open.
void check_not_in_use(const std::filesystem::path&) {}

unsigned processor_count() noexcept {
#ifdef CPU_COUNT
    // Counts the processors this process may run on: pinned to 4 of 64, it gets 4. If the call
    // fails, the hardware count is used, raised to 1 when that is unknown (0).
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

void advise_large_pages(void* begin, std::size_t size) noexcept {
#ifdef MADV_HUGEPAGE
    // Rounds inwards to whole large pages, which relies on their size being a power of two. If it
    // were 2 MiB, a block from 3 MiB to 7 MiB would be advised from 4 MiB to 6 MiB.
    const auto first = (reinterpret_cast<std::uintptr_t>(begin) + large_page_size - 1) & ~(large_page_size - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(begin) + size) & ~(large_page_size - 1);
    if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)begin;
    (void)size;
#endif
}

// Exact comparison, with no case folding: names differing only in case are different files here.
bool same_path_text(std::u16string_view a, std::u16string_view b) { return a == b; }

std::filesystem::path to_path(std::u16string_view text, FileOperation failing) {
    try {
        return std::filesystem::path(std::u16string(text));
    } catch (const std::system_error&) {
        // Name the file readably in the error: each lone surrogate shown as U+FFFD.
        std::u16string readable(text);
        // A high surrogate followed by a low one is a valid pair and is skipped whole; D83D DE00
        // stays, while D83D before a plain letter becomes U+FFFD. After this the conversion in the
        // throw below cannot fail on a surrogate.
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
    descriptor_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor_ < 0) throw SortError(FileOperation::open_input, path, last_error());
    struct stat status;
    if (fstat(descriptor_, &status) != 0) {
        const std::error_code error = last_error();
        close(descriptor_);
        throw SortError(FileOperation::open_input, path, error);
    }
    // The reference that verify() compares with later. It comes from the open descriptor, so it
    // describes the very file being read even if the path is replaced meanwhile.
    state_ = state_of(status);
    // The destructor does not run for a constructor that throws, so each failure from here on has
    // to close the descriptor itself.
    const auto fail = [&](std::errc error) {
        close(descriptor_);
        throw SortError(FileOperation::open_input, path, std::make_error_code(error));
    };
    if (S_ISDIR(status.st_mode)) fail(std::errc::is_a_directory);
    if (!state_.regular) fail(std::errc::invalid_argument);
    size_ = static_cast<std::size_t>(state_.size);
    // mmap() rejects a length of 0. An empty input keeps a null base_, which the advice methods
    // and the destructor test for.
    if (size_ == 0) return;

    // Before the map exists, so that the handler and page_mask are ready for the first read
    // through it.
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

InputMap::~InputMap() {
    if (base_) {
        // Before munmap(): afterwards the addresses may be given to another mapping, whose faults
        // would be taken for this input's.
        unregister_map(slot_);
        munmap(const_cast<char*>(base_), size_);
    }
    close(descriptor_);
}

// Fills the whole buffer or throws. pread() leaves the descriptor's position alone, so reads at
// different offsets do not disturb each other.
void InputMap::read(std::uint64_t offset, char* buffer, std::size_t size) const {
    while (size > 0) {
        const ssize_t got = pread(descriptor_, buffer, size, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw SortError(FileOperation::read_input, path_, last_error());
        }
        // End of file before the requested bytes were there: the input is shorter than the
        // caller's range assumed.
        if (got == 0) throw SortError(FileOperation::input_changed, path_);
        buffer += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
}

void InputMap::advise_sequential() const noexcept {
    // A length of 0 means up to the end of the file.
    posix_fadvise(descriptor_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void InputMap::advise_reread(std::uint64_t begin, std::uint64_t end) const noexcept {
    if (!base_) return;
    const std::uint64_t mask = page_mask.load(std::memory_order_relaxed);
    // Rounds outwards at the front, as madvise() needs a page-aligned start: with 4096-byte pages,
    // 5000 to 9000 becomes 4096 to 9000.
    const std::uint64_t first = begin & ~mask;
    const std::uint64_t last = std::min<std::uint64_t>(end, size_);
    if (first >= last) return;
    char* const pages = const_cast<char*>(base_) + first;
    const auto length = static_cast<std::size_t>(last - first);
#ifdef MADV_POPULATE_READ
    // Maps every page in one call rather than one fault at a time as the records are read.
    if (madvise(pages, length, MADV_POPULATE_READ) == 0) return;
#endif
    // Reached when populating is unavailable or was refused; this only starts the reading ahead.
    madvise(pages, length, MADV_WILLNEED);
}

void InputMap::release(std::uint64_t begin, std::uint64_t end) const noexcept {
    if (!base_) return;
    const std::uint64_t mask = page_mask.load(std::memory_order_relaxed);
    // Rounds inwards, unlike advise_reread(), so pages shared with neighbouring records stay: with
    // 4096-byte pages, 5000 to 20000 releases 8192 to 16384. Released pages can still be read;
    // they are fetched again.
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
    // The descriptor shows changes to the open file, the path shows whether another file was put
    // in its place; both must match. Lost pages with an unchanged state are reported as a read
    // error instead.
    const auto now = file_state(path_);
    if (fstat(descriptor_, &status) != 0 || !same_state(state_of(status), state_) || !now ||
        !same_state(*now, state_))
        throw SortError(FileOperation::input_changed, path_);
    if (lost_pages())
        throw SortError(FileOperation::read_input, path_, std::make_error_code(std::errc::io_error));
}

// ---- OutputFile ------------------------------------------------------------------------------

OutputFile::~OutputFile() {
    if (descriptor_ >= 0) close(descriptor_);
}

OutputFile OutputFile::create_beside(const std::filesystem::path& final_path) {
    // An unnamed file where the file system has them: a job killed half way leaves nothing.
    const int unnamed = open(folder_of(final_path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // The empty path marks the file as unnamed; finish() gives it a name.
    if (unnamed >= 0) return OutputFile({}, final_path, unnamed, true);
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT && errno != EINVAL)
        throw SortError(FileOperation::create_output, final_path, last_error());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path name = temporary_name(final_path);
        const int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) return OutputFile(std::move(name), final_path, descriptor, true);
        // Only a name already taken is worth another suffix; other errors would repeat.
        if (errno != EEXIST) break;
    }
    throw SortError(FileOperation::create_output, final_path, last_error());
}

OutputFile OutputFile::open_existing(const std::filesystem::path& path) {
    // Opened without O_TRUNC, so opening alone leaves the present contents. O_NOCTTY keeps a
    // terminal given as output from becoming the controlling one.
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
        // write() may accept fewer bytes than offered: after 4 of 10, the loop goes on with the
        // remaining 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void OutputFile::start_writeback(std::uint64_t offset, std::uint64_t size) const noexcept {
#ifdef SYNC_FILE_RANGE_WRITE
    // Only a start: fsync() in finish() still waits for every byte. A file system that cannot
    // do this leaves everything to fsync().
    if (regular_ && size > 0)
        sync_file_range(descriptor_, static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#else
    (void)offset;
    (void)size;
#endif
}

void OutputFile::take_attributes_of(const FileState& replaced) {
    // Only the superuser may give a file away; anybody else keeps the file as their own. The
    // owner goes first, since a change of owner can clear permission bits.
    if (fchown(descriptor_, static_cast<uid_t>(replaced.owner), static_cast<gid_t>(replaced.group)) != 0 &&
        errno != EPERM)
        throw SortError(FileOperation::create_output, report_as_, last_error());
    // Sets the exact bits, whereas the 0666 given at creation was narrowed by the umask.
    if (fchmod(descriptor_, static_cast<mode_t>(replaced.permissions)) != 0)
        throw SortError(FileOperation::create_output, report_as_, last_error());
}

void OutputFile::finish() {
    // Contents are made durable before the file gets a name, so a name cannot appear for data
    // still waiting to be written.
    if (regular_ && fsync(descriptor_) != 0)
        throw SortError(FileOperation::write_output, report_as_, last_error());
    if (regular_ && path_.empty()) give_name();
    const int descriptor = descriptor_;
    // Cleared before close(), because the descriptor is gone even when close() reports an error;
    // the destructor must not close it a second time.
    descriptor_ = -1;
    if (close(descriptor) != 0)
        throw SortError(FileOperation::write_output, report_as_, last_error());
}

void OutputFile::give_name() {
    // Through /proc rather than AT_EMPTY_PATH, which older kernels grant only to privileged
    // processes.
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path name = temporary_name(report_as_);
        // The /proc entry is a link, so it has to be followed to reach the open file. linkat()
        // does not overwrite, so the file gets a temporary name first and replace_by_rename() can
        // move it over the final one.
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            path_ = std::move(name);
            return;
        }
        if (errno != EEXIST) break;
    }
    throw SortError(FileOperation::create_output, report_as_, last_error());
}

void replace_by_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The old file is replaced in one step, which needs both paths on one file system; temporary
    // names are made in the final folder for that.
    if (rename(from.c_str(), to.c_str()) != 0)
        throw SortError(FileOperation::replace_output, to, last_error());
    // If this throws, the rename has already taken place; only its durability is in doubt.
    sync_folder(folder_of(to), to);
}

// Failure is ignored, including a file that is already gone, so it can be used while another error
// is being handled.
void remove_file(const std::filesystem::path& path) noexcept { unlink(path.c_str()); }

}  // namespace dravik::platform
