#pragma once

#include <sys/stat.h>

namespace klavora::editor {

// What lstat says of a path: its status, missing (ENOENT) or failed (another errno).
struct FileStatus {
    enum class Kind { status, missing, failed };
    Kind kind = Kind::missing;
    struct stat status {};
    int error = 0;

    bool exists() const { return kind == Kind::status; }
    bool isDirectory() const { return exists() && S_ISDIR(status.st_mode); }
    bool isRegular() const { return exists() && S_ISREG(status.st_mode); }
};

}  // namespace klavora::editor
