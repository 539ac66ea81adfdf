#pragma once
// Reads an open file to its end, but never more than one byte past a limit, so a file that grew
// or lied about its size cannot make a reader hold more than the limit.

#include <cstddef>
#include <optional>
#include <string>

namespace klavora::editor {

struct BoundedRead {
    std::string bytes;
    bool over_limit = false;  // more than `limit` bytes were there
    int error = 0;            // errno of a failed read; 0 when the read succeeded
};

BoundedRead read_bounded(int fd, std::size_t limit);

}  // namespace klavora::editor
