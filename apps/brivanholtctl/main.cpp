#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "apps/brivanholtctl/run.hpp"

namespace {

// An exception that nobody catches is a broken invariant of the program:
// one diagnostic line and status 101, like any other internal failure.
[[noreturn]] void end_on_uncaught_exception() {
    const char* what = "unknown exception";
    try {
        if (auto current = std::current_exception()) std::rethrow_exception(current);
    } catch (const std::exception& error) {
        what = error.what();
    } catch (...) {
    }
    std::fprintf(stderr, "internal error: %s\n", what);
    std::_Exit(101);
}

}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
// Running out of memory names the size that could not be had and aborts,
// rather than surfacing as an uncaught std::bad_alloc. AddressSanitizer
// builds keep its own allocator, which checks new against delete.
void* operator new(std::size_t size) {
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    std::fprintf(stderr, "memory allocation of %zu bytes failed\n", size);
    std::abort();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
#endif

int main(int argc, char** argv) {
    brivanholtctl::forbid_core_dumps();
    std::set_terminate(end_on_uncaught_exception);
    // A closed pipe must surface as a failed write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    return brivanholtctl::main(argc, argv);
}
