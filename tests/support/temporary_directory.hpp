#pragma once
// A fresh directory under the system's temporary directory, removed with
// everything in it when the object is released.
#include <filesystem>
#include <string_view>

namespace test_support {

class TemporaryDirectory {
public:
    // The directory's name is the prefix followed by six random characters.
    explicit TemporaryDirectory(std::string_view prefix = "brivanholt-test");
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace test_support
