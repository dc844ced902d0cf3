#pragma once
// A watch on released memory, for tests that must show a secret never
// outlives its buffer: while a text is watched, every block handed back to
// the allocator that still holds it is counted. Linking this library
// replaces the global operator new and delete of the test binary.
#include <string_view>

namespace test_support {

class ReleasedMemoryWatch {
public:
    explicit ReleasedMemoryWatch(std::string_view secret);
    ~ReleasedMemoryWatch();
    ReleasedMemoryWatch(const ReleasedMemoryWatch&) = delete;
    ReleasedMemoryWatch& operator=(const ReleasedMemoryWatch&) = delete;

    // Released blocks that held the secret since the watch began.
    int releases() const;
};

}  // namespace test_support
