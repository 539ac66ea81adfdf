#include "KlavoraEditor/session/SourceFileStamp.h"

#include <cerrno>
#include <sys/stat.h>

namespace klavora::editor {

SourceFileStamp statFileStamp(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return SourceFileStamp{errno == ENOENT ? SourceFileStamp::Kind::missing : SourceFileStamp::Kind::unavailable,
                               std::nullopt, std::nullopt, std::nullopt};
    }
    if (!S_ISREG(st.st_mode)) return SourceFileStamp{SourceFileStamp::Kind::other, std::nullopt, std::nullopt, std::nullopt};
    return SourceFileStamp{SourceFileStamp::Kind::regular, static_cast<int64_t>(st.st_size),
                           static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

} // namespace klavora::editor
