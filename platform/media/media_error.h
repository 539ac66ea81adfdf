#pragma once
// The one error type of the media layer: a code callers can branch on and a complete sentence.

#include <stdexcept>
#include <string>

namespace platform::media {

class MediaError : public std::runtime_error {
public:
    enum class Code {
        not_local,           // a URL that is not a local file
        not_found,           // nothing at the path
        not_readable,        // exists but cannot be opened for reading, or is not a regular file
        unsupported_format,  // readable, but not a media format this layer accepts
        damaged,             // a known format whose contents are broken or cut short
        invalid_operation,   // an editing operation that cannot be carried out (bad range, wrong track)
    };

    MediaError(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

}  // namespace platform::media
