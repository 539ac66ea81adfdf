#include "KlavoraEditor/core/model/DecodingError.h"

namespace klavora::editor {

namespace {
std::string describe(const std::string& path, const std::string& reason) {
    return path.empty() ? reason : path + ": " + reason;
}
} // namespace

DecodingError::DecodingError(std::string path, std::string reason)
    : std::runtime_error(describe(path, reason)), path_(std::move(path)), reason_(std::move(reason)) {}

DecodingError DecodingError::prefixed(std::string_view component) const {
    std::string path(component);
    if (!path_.empty()) {
        if (path_.front() != '[') path += '.';
        path += path_;
    }
    return DecodingError(std::move(path), reason_);
}

} // namespace klavora::editor
