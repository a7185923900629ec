#pragma once
// What the engine needs from the operating system, behind an interface that does not depend on
// it: file identity, a read-only map of the input or its reading in pieces, exclusively created
// output files, unnamed scratch files, free space and memory, and the atomic replace.
// platform/posix/ implements it for POSIX systems (with ICU's encoder of code page 932),
// platform/win32/ for Windows; a build compiles the one of its system. Failures throw SortError
// naming the file the user knows.

#include <dravik/engine/sort.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace dravik::platform {

// A file's identity, and the state by which a change to it is noticed.
struct FileState {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::uint32_t permissions = 0;  // the permission bits (0777 at most)
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    bool regular = false;

    bool same_file(const FileState& other) const noexcept {
        return device == other.device && inode == other.inode;
    }
};

// The state of the file that `path` names, links followed; nothing when no file is there.
std::optional<FileState> file_state(const std::filesystem::path& path);

// Why this process may not write to the existing file at `path`: FileCause::read_only_file when
// the file's own permission (or attribute) forbids it, the system's cause otherwise (a read-only
// file system); nothing when it may. A file is replaced by renaming a new one over it, which the
// folder allows; the file's own permission decides whether the user may change it at all.
std::error_code write_refusal(const std::filesystem::path& path);

// The path at which a chain of links starting at `path` ends (`path` itself when it is no link).
// The file there need not exist.
std::filesystem::path resolve_links(const std::filesystem::path& path);

// Throws SortError(create_output, path) when an existing file at `path` could not be replaced
// because another program holds it open without sharing (Windows); a job checks its output
// before it starts, so that it fails at once. Nothing to check where files are not locked.
void check_not_in_use(const std::filesystem::path& path);

// The processors this process may run on (fewer than the machine's under an affinity mask, as
// taskset sets it); at least 1.
unsigned processor_count() noexcept;

// The memory the system can give this process now, in bytes: the memory available without
// swapping, or less where a limit on the process's group (a container) leaves less. Nothing when
// the system does not say.
std::optional<std::uint64_t> available_memory();

// The bytes this process may still write to the file system that holds `folder`; nothing when
// the system does not say.
std::optional<std::uint64_t> free_space(const std::filesystem::path& folder);

// Memory for large blocks that come and go, straight from the system and given straight back
// when freed: the C library's allocator would keep a freed block for later in the heap of the
// thread that freed it, so that a job that frees large blocks on many threads would hold many
// times what it uses. allocate_pages() throws std::bad_alloc.
void* allocate_pages(std::size_t bytes);
void free_pages(void* pages, std::size_t bytes) noexcept;

// The folder that holds `path`: its parent, or "." for a bare name.
std::filesystem::path folder_of(const std::filesystem::path& path);

// Lets the threads of a job share the allocator's memory where the C library would give each
// new thread an arena of address space of its own (glibc: 64 MiB each, kept for the life of the
// process), so that under a limit of address space a thread costs little more than its stack.
// The workers allocate seldom. Called before a job starts its workers.
void share_allocator_among_threads() noexcept;

// A thread for a share of a job's work, with a stack far smaller than the system's default where
// that is large (Linux: 8 MiB of address space for each thread): the work needs little, and
// under a limit of address space more threads fit. Throws std::system_error when the system
// cannot start one; the destructor waits for it to end. `work` must not throw.
class WorkerThread {
public:
    explicit WorkerThread(std::function<void()> work);
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Whether two path texts name the same file by their text alone: an exact comparison where file
// names are case-sensitive, a comparison ignoring letter case on Windows.
bool same_path_text(std::u16string_view a, std::u16string_view b);

// The path a text names; a text that is not valid UTF-16 (a lone surrogate) names no file and
// throws SortError(failing).
std::filesystem::path to_path(std::u16string_view text, FileOperation failing);

// The first `limit` bytes of the input file at `path` (all of it when it is shorter), and in
// `size` the file's size: opened as InputMap opens it, with the same refusals, and no more of
// it read. Throws SortError(open_input) or SortError(read_input).
std::string read_start(const std::filesystem::path& path, std::size_t limit, std::uint64_t& size);

// A read-only map of a whole input file. Reading a page that the file no longer has (it shrank
// after it was mapped) does not end the program: the page reads as zeros and lost_pages() says
// so. Where the input is read into memory rather than mapped (Windows), its bytes are there
// once read_more() has read every piece: the job reads them in pieces, so that it can yield
// (and stop) in between however slow the drive.
class InputMap {
public:
    explicit InputMap(const std::filesystem::path& path);  // throws SortError(open_input)
    ~InputMap();
    InputMap(const InputMap&) = delete;
    InputMap& operator=(const InputMap&) = delete;

    // How many bytes are still to be read; none for a map.
    std::uint64_t unread() const noexcept;
    // Reads the next piece of at most a few hundred KiB; throws SortError(read_input), or
    // SortError(input_changed) when the file ends early.
    void read_more();

    // Every byte of the file, once nothing is unread.
    std::string_view bytes() const noexcept { return {base_, size_}; }
    // The file's state when it was opened.
    const FileState& state() const noexcept { return state_; }

    // The pages will be read once, in order.
    void advise_sequential() const noexcept;
    // The pages of [begin, end) will be read again in any order; brings them in. Safe from
    // several threads at once, each with a range of its own.
    void advise_reread(std::uint64_t begin, std::uint64_t end) const noexcept;
    // Drops the pages that lie wholly before offset `end` from memory; a later read brings
    // them back. Lets a scan pass over a file without keeping it resident.
    void release_before(std::uint64_t end) noexcept;
    // Drops the pages that lie wholly in [begin, end); safe from several threads at once.
    void release(std::uint64_t begin, std::uint64_t end) const noexcept;

    // Whether a read hit a page that could not be read (the file shrank, or the disk failed).
    // Cheap enough to ask per record.
    bool lost_pages() const noexcept;

    // Throws SortError(input_changed) when the file changed since it was opened (its size,
    // modification time or identity differ, or the path names another file or none), and
    // SortError(read_input) when a read failed although it did not change.
    void verify() const;

private:
    std::filesystem::path path_;
    int descriptor_ = -1;
    const char* base_ = nullptr;
    std::size_t size_ = 0;
    std::size_t released_ = 0;
    std::size_t read_ = 0;  // where the input is read rather than mapped
    int slot_ = -1;
    FileState state_;
};

// The input file opened for reading in pieces, at given offsets, without a map: what the job
// holds of it is what it reads. A FIFO or other file that is not regular is refused before it is
// read (opening a FIFO would wait for a writer).
class InputFile {
public:
    explicit InputFile(const std::filesystem::path& path);  // throws SortError(open_input)
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The file's state when it was opened; its size is the size the job reads.
    const FileState& state() const noexcept { return state_; }
    std::uint64_t size() const noexcept { return state_.size; }

    // Reads bytes [offset, offset + size) of the file as it was opened, from any thread. Throws
    // SortError(input_changed) when the file has become shorter, SortError(read_input) when the
    // read fails.
    void read(std::uint64_t offset, char* buffer, std::size_t size) const;

    // As InputMap::verify(); after close(), by the file the path names alone.
    void verify() const;
    // Closes the file once it has been read, so that a result can be renamed over it (Windows
    // refuses to replace a file that is open).
    void close() noexcept;

private:
    std::filesystem::path path_;
    std::intptr_t handle_;  // a descriptor or a Windows handle; -1 once closed
    FileState state_;
};

// A file for the job's own intermediate data, read and written at offsets from any thread. It
// has no name where the system allows that (Linux's O_TMPFILE; elsewhere its name is removed
// as soon as it is created), or is deleted by the system when it is closed (Windows), so it is
// gone when the job ends, however it ends. Errors name the folder.
class ScratchFile {
public:
    explicit ScratchFile(const std::filesystem::path& folder);  // throws SortError(create_scratch)
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    void write(std::uint64_t offset, const char* bytes, std::size_t size);  // write_scratch
    void read(std::uint64_t offset, char* buffer, std::size_t size) const;  // read_scratch
    // Bytes [offset, offset + size) will not be read again: their room on the disk, and in
    // memory the pages the system has not yet written, are given back where the system can. A
    // run of less than 1 MiB is not worth the call and waits for the file to go.
    void discard(std::uint64_t offset, std::uint64_t size) noexcept;
    const std::filesystem::path& folder() const noexcept { return folder_; }

private:
    std::filesystem::path folder_;
    std::intptr_t handle_;
};

// A handle of an output file of its own, for flushing the file's data to the disk on another
// thread: the file itself may be closed, or discarded, while the flush runs.
class FlushHandle {
public:
    FlushHandle(FlushHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = invalid; }
    FlushHandle& operator=(FlushHandle&&) = delete;
    ~FlushHandle();  // closes it

    // Flushes the file's data to the disk; the error, none when it is done.
    std::error_code flush() noexcept;

private:
    friend class OutputFile;
    static constexpr std::intptr_t invalid = -1;
    explicit FlushHandle(std::intptr_t handle) noexcept : handle_(handle) {}

    std::intptr_t handle_;  // a descriptor, or a Windows handle
};

// A file being written. Errors name `report_as`, the file the user knows (the final name).
class OutputFile {
public:
    // A new file in the folder of `final_path`, to replace it when complete, with the
    // permission bits a new file gets there (0666 less the umask). It leaves nothing behind if
    // the job is killed where the system allows: without a name until replace() (Linux), or
    // marked for deletion until then (Windows). Elsewhere it has a unique name, created
    // exclusively, and is held (locked, or not shared) while it is written, so that the next
    // job for the same final name removes it if this one was killed: each call first removes
    // the files of killed jobs for that final name.
    static OutputFile create_beside(const std::filesystem::path& final_path);
    // A file that exists and is not a regular file (a device, a pipe), opened for writing as
    // it is.
    static OutputFile open_existing(const std::filesystem::path& path);

    OutputFile(OutputFile&& other) noexcept
        : path_(std::move(other.path_)), report_as_(std::move(other.report_as_)),
          descriptor_(other.descriptor_), regular_(other.regular_) {
        other.descriptor_ = -1;
    }
    OutputFile& operator=(OutputFile&&) = delete;
    // A file from create_beside() that replace() did not put in place is removed; any file is
    // closed.
    ~OutputFile();

    void write(std::string_view bytes);
    // Regular files only, from any number of threads at once: writes `bytes` at `offset` and
    // starts writing them back to the disk, so that flush() waits for little.
    void write_at(std::uint64_t offset, std::string_view bytes);
    // Whether the file came from create_beside().
    bool regular() const noexcept { return regular_; }
    // Gives the new file the permission bits of the file it replaces, and its owner and group
    // where the system allows that.
    void take_attributes_of(const FileState& replaced);
    // A handle for a flush of a regular file's data on another thread; throws
    // SortError(write_output).
    FlushHandle flush_handle() const;
    // Flushes the data to the disk (regular files), checked.
    void flush();
    // After flush(), for a file from create_beside(): gives it its name beside the final one
    // only now where it has none (or takes its deletion mark away), renames it over the final
    // name in one step, syncs the folder and closes the file, all checked. Throws
    // SortError(replace_output) when the rename fails, the final file unchanged.
    void replace();
    // For a file from open_existing(): closes it, checked.
    void close();

private:
    void give_name();

    OutputFile(std::filesystem::path path, std::filesystem::path report_as, int descriptor,
               bool regular)
        : path_(std::move(path)), report_as_(std::move(report_as)), descriptor_(descriptor),
          regular_(regular) {}

    std::filesystem::path path_;  // empty while a file from create_beside() has no name
    std::filesystem::path report_as_;
    int descriptor_;
    bool regular_;
};

}  // namespace dravik::platform
