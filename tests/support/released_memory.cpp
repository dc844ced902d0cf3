#include "tests/support/released_memory.hpp"

#include <cstdlib>
#include <new>

namespace {

std::string_view watched;
int watched_releases = 0;

}  // namespace

// Every allocation that the delete below may release comes from malloc;
// kept out of line so that the compiler pairs each new with its delete.
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
[[gnu::noinline]] void* operator new(std::size_t size) {
    if (void* p = operator new(size, std::nothrow)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::size_t size) noexcept {
    const std::string_view block(static_cast<const char*>(p), p == nullptr ? 0 : size);
    if (!watched.empty() && block.find(watched) != std::string_view::npos) ++watched_releases;
    std::free(p);
}

namespace test_support {

ReleasedMemoryWatch::ReleasedMemoryWatch(std::string_view secret) {
    watched_releases = 0;
    watched = secret;
}

ReleasedMemoryWatch::~ReleasedMemoryWatch() { watched = {}; }

int ReleasedMemoryWatch::releases() const { return watched_releases; }

}  // namespace test_support
