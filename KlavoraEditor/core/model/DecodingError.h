#pragma once
// Errors of the model's JSON forms. A decoding error names the path of keys to the failing value,
// e.g. "tracks[0].clips[2].startFrame: expected an integer".

#include <stdexcept>
#include <string>
#include <string_view>

namespace klavora::editor {

class DecodingError : public std::runtime_error {
public:
    DecodingError(std::string path, std::string reason);

    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }

    // The same error one level further out: `component` is a key or an "[index]".
    DecodingError prefixed(std::string_view component) const;

private:
    std::string path_;
    std::string reason_;
};

// A record that cannot be written, e.g. a number that is not finite.
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace klavora::editor
