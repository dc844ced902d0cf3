// Preloaded into the program under test (LD_PRELOAD) to put a file in place
// at one exact moment: the first time the program fails to open the path
// APPEAR_AT because nothing is there, the file at APPEAR_FROM is renamed to
// it before open returns, as if another process had put it there just then.
// The program still sees its open fail as it did.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using OpenFunction = int (*)(const char*, int, ...);

bool appeared = false;

void appear_after_miss(const char* path, int result) {
    if (result >= 0 || errno != ENOENT || appeared) return;
    const char* at = std::getenv("APPEAR_AT");
    const char* from = std::getenv("APPEAR_FROM");
    if (at == nullptr || from == nullptr || std::strcmp(path, at) != 0) return;
    appeared = true;
    const int error = errno;
    if (std::rename(from, at) != 0) std::perror("appear_after_miss");
    errno = error;
}

mode_t mode_argument(int flags, va_list arguments) {
    const bool takes_mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return takes_mode ? va_arg(arguments, mode_t) : 0;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    static const auto next = reinterpret_cast<OpenFunction>(::dlsym(RTLD_NEXT, "open"));
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    const int fd = next(path, flags, mode);
    appear_after_miss(path, fd);
    return fd;
}

// One function on this system, whose files are all of 64-bit offsets.
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));
