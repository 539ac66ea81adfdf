#pragma once
// An open descriptor with the status taken from it right after opening; closed when dropped.

#include <sys/stat.h>

namespace klavora::editor {

class OpenedFile {
public:
    OpenedFile() = default;
    OpenedFile(int descriptor, const struct stat& status) : descriptor_(descriptor), status_(status) {}
    OpenedFile(OpenedFile&& other) noexcept;
    OpenedFile& operator=(OpenedFile&& other) noexcept;
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    ~OpenedFile();

    int descriptor() const { return descriptor_; }
    const struct stat& status() const { return status_; }
    bool isOpen() const { return descriptor_ >= 0; }
    void close();

private:
    int descriptor_ = -1;
    struct stat status_ {};
};

// The two roles the package store opens descriptors for.
using OpenedRegularFile = OpenedFile;
using OpenedDirectory = OpenedFile;

}  // namespace klavora::editor
