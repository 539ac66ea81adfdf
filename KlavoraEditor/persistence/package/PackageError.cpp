#include "KlavoraEditor/persistence/package/PackageError.h"

#include <cstring>

namespace klavora::editor {

PackageError::PackageError(PackageErrorCode code, const std::string& message, int posixCode)
    : std::runtime_error(message), code_(code), posixCode_(posixCode) {}

PackageError PackageError::posix(int error, std::string_view context) {
    return PackageError(PackageErrorCode::posix, std::string(context) + ": " + std::strerror(error), error);
}

PackageError PackageError::of(PackageErrorCode code, std::string_view context) {
    return PackageError(code, std::string(toString(code)) + ": " + std::string(context));
}

std::string_view toString(PackageErrorCode code) {
    switch (code) {
    case PackageErrorCode::posix: return "posix";
    case PackageErrorCode::fileNoSuchFile: return "fileNoSuchFile";
    case PackageErrorCode::fileReadCorruptFile: return "fileReadCorruptFile";
    case PackageErrorCode::fileReadTooLarge: return "fileReadTooLarge";
    case PackageErrorCode::fileReadUnknown: return "fileReadUnknown";
    case PackageErrorCode::fileWriteFileExists: return "fileWriteFileExists";
    case PackageErrorCode::fileWriteInvalidFileName: return "fileWriteInvalidFileName";
    case PackageErrorCode::fileWriteNoPermission: return "fileWriteNoPermission";
    case PackageErrorCode::fileWriteOutOfSpace: return "fileWriteOutOfSpace";
    case PackageErrorCode::fileWriteUnknown: return "fileWriteUnknown";
    }
    return "unknown";
}

}  // namespace klavora::editor
