// A library the fault tests preload into a program (LD_PRELOAD) to break it on purpose:
//   DRAVIK_SHIM_NO_TMPFILE=1  opening an unnamed file (O_TMPFILE) fails as on file systems
//                             without them (vfat, SMB, NFS): EOPNOTSUPP.
//   DRAVIK_SHIM_KILL_AT=N     the process is killed (SIGKILL) just before its Nth call that
//                             makes data durable or gives a file a name (fsync, fdatasync,
//                             linkat, rename, renameat), after writing "killed at CALL" to
//                             standard error.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>

namespace {

bool refuse_unnamed(int flags) noexcept {
    static const bool refused = [] {
        const char* value = std::getenv("DRAVIK_SHIM_NO_TMPFILE");
        return value && std::strcmp(value, "1") == 0;
    }();
    return refused && (flags & O_TMPFILE) == O_TMPFILE;
}

void count_call(const char* name) noexcept {
    static const long kill_at = [] {
        const char* value = std::getenv("DRAVIK_SHIM_KILL_AT");
        return value ? std::strtol(value, nullptr, 10) : 0L;
    }();
    static std::atomic<long> calls{0};
    if (kill_at <= 0 || ++calls != kill_at) return;
    const char prefix[] = "killed at ";
    (void)!::write(2, prefix, sizeof prefix - 1);
    (void)!::write(2, name, std::strlen(name));
    (void)!::write(2, "\n", 1);
    ::kill(::getpid(), SIGKILL);
}

template <class Function>
Function next(const char* name) noexcept {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// The call of `real` with `leading`, `flags` and the mode the caller gave, unless it asks for
// an unnamed file that is refused.
template <class Real, class... Leading>
int open_unless_refused(Real real, std::va_list arguments, int flags, Leading... leading) {
    const bool with_mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
    const mode_t mode = with_mode ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
    if (refuse_unnamed(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return real(leading..., flags, mode);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    std::va_list arguments;
    va_start(arguments, flags);
    const int result = open_unless_refused(real, arguments, flags, path);
    va_end(arguments);
    return result;
}

int open64(const char* path, int flags, ...) {
    static const auto real = next<int (*)(const char*, int, ...)>("open64");
    std::va_list arguments;
    va_start(arguments, flags);
    const int result = open_unless_refused(real, arguments, flags, path);
    va_end(arguments);
    return result;
}

int openat(int folder, const char* path, int flags, ...) {
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    std::va_list arguments;
    va_start(arguments, flags);
    const int result = open_unless_refused(real, arguments, flags, folder, path);
    va_end(arguments);
    return result;
}

int openat64(int folder, const char* path, int flags, ...) {
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat64");
    std::va_list arguments;
    va_start(arguments, flags);
    const int result = open_unless_refused(real, arguments, flags, folder, path);
    va_end(arguments);
    return result;
}

int fsync(int descriptor) {
    count_call("fsync");
    static const auto real = next<int (*)(int)>("fsync");
    return real(descriptor);
}

int fdatasync(int descriptor) {
    count_call("fdatasync");
    static const auto real = next<int (*)(int)>("fdatasync");
    return real(descriptor);
}

int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
    count_call("linkat");
    static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    return real(from_folder, from, to_folder, to, flags);
}

int rename(const char* from, const char* to) {
    count_call("rename");
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
    count_call("renameat");
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    return real(from_folder, from, to_folder, to);
}

}  // extern "C"
