#include "src/desktop/editor_link/bounded_read.h"

#include <cerrno>
#include <unistd.h>

namespace klavora::editor {

BoundedRead read_bounded(int fd, std::size_t limit) {
    BoundedRead result;
    char buffer[65536];
    while (result.bytes.size() <= limit) {
        auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.error = errno;
            return result;
        }
        if (n == 0) break;
        result.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    result.over_limit = result.bytes.size() > limit;
    return result;
}

}  // namespace klavora::editor
