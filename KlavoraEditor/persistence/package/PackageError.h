#pragma once
// Failures of the package store: a file-system error kind (the codes the document layer tells
// apart) or a POSIX error with its errno. The message names the path or step.

#include <stdexcept>
#include <string>
#include <string_view>

namespace klavora::editor {

enum class PackageErrorCode {
    posix,
    fileNoSuchFile,
    fileReadCorruptFile,
    fileReadTooLarge,
    fileReadUnknown,
    fileWriteFileExists,
    fileWriteInvalidFileName,
    fileWriteNoPermission,
    fileWriteOutOfSpace,
    fileWriteUnknown,
};

class PackageError : public std::runtime_error {
public:
    PackageError(PackageErrorCode code, const std::string& message, int posixCode = 0);

    static PackageError posix(int error, std::string_view context);
    static PackageError of(PackageErrorCode code, std::string_view context);

    PackageErrorCode code() const { return code_; }
    int posixCode() const { return posixCode_; }

private:
    PackageErrorCode code_;
    int posixCode_;
};

std::string_view toString(PackageErrorCode code);

}  // namespace klavora::editor
