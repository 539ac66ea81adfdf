#pragma once

#include <stdexcept>
#include <string>

namespace klavora::editor {

// A save was refused because an unreadable member could not be copied to a recovery copy first.
class UnpreservedMetadataError : public std::runtime_error {
public:
    explicit UnpreservedMetadataError(std::string filename);
    const std::string& filename() const { return filename_; }

private:
    std::string filename_;
};

}  // namespace klavora::editor
