#pragma once
// Media is read only from local files. A location is a file path or a "file:" URL (no host, or
// "localhost"); every other scheme is refused, so no media open can reach the network, a pipe or a
// protocol that lists other files.

#include <filesystem>
#include <string>

namespace platform::media {

// The absolute, lexically normal path a location names. Throws MediaError (not_local) for a URL of
// another scheme, a file URL with a remote host, a malformed escape or a NUL byte, and for an empty location.
std::filesystem::path local_media_path(const std::string& location);

}  // namespace platform::media
