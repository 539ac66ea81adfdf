#pragma once
// Reads a small file that no other user may swap, link or grow under the reader: a regular file
// with one link, owned by the expected user, not writable by group or others, within a size
// limit, and the same file with the same size and times from the first look to the last byte.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/types.h>

namespace glimmet {

class StableRegularFileReadError : public std::runtime_error {
public:
    enum class Kind { Unavailable, UnsafeFile, Oversized, ChangedDuringRead, ReadFailed, InvalidLimit };
    StableRegularFileReadError(Kind kind, std::string path, std::int64_t detail = 0);
    Kind kind;
    std::string path;
    std::int64_t detail;  // the limit (Oversized) or the errno (ReadFailed)
    bool operator==(const StableRegularFileReadError& other) const {
        return kind == other.kind && path == other.path && detail == other.detail;
    }
};

struct StableRegularFileReader {
    std::function<std::string(const std::filesystem::path& file, std::int64_t maximumByteCount)> read;

    // Bound to the process's effective user.
    static StableRegularFileReader live();
    static std::string readStableRegularFile(const std::filesystem::path& file, std::int64_t maximumByteCount, uid_t expectedOwner);
};

}  // namespace glimmet
