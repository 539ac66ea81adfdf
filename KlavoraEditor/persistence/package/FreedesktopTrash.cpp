#include "KlavoraEditor/persistence/package/FreedesktopTrash.h"

#include "KlavoraEditor/persistence/package/PackageError.h"
#include "KlavoraEditor/persistence/package/PackageFiles.h"
#include "platform/folders/folders.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>

namespace klavora::editor {
namespace {

// Percent-encodes everything but unreserved characters and "/", as URLs in .trashinfo require.
std::string encodePath(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

std::string deletionDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    return buffer;
}

void makePrivateFolder(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) throw PackageError::posix(errno, "creating " + path.string());
}

}  // namespace

std::filesystem::path FreedesktopTrash::homeTrash() {
    auto data = platform::folders::application_support();
    if (!data) throw PackageError::of(PackageErrorCode::fileNoSuchFile, "there is no home folder for the Trash");
    return std::filesystem::path(*data) / "Trash";
}

std::filesystem::path FreedesktopTrash::moveToTrash(const std::filesystem::path& entry) {
    auto source = std::filesystem::absolute(entry).lexically_normal();
    if (!source.has_filename()) source = source.parent_path();
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) throw PackageError::posix(errno, "inspecting " + source.string());
    auto trash = homeTrash();
    std::error_code ec;
    std::filesystem::create_directories(trash.parent_path(), ec);
    makePrivateFolder(trash);
    makePrivateFolder(trash / "files");
    makePrivateFolder(trash / "info");
    struct stat trashStatus {};
    if (::stat((trash / "files").c_str(), &trashStatus) != 0) throw PackageError::posix(errno, "inspecting the Trash");
    if (trashStatus.st_dev != st.st_dev)
        throw PackageError(PackageErrorCode::fileWriteUnknown,
                           "Moving to the Trash is not available for items on another file system than the home folder.");

    const std::string base = source.filename().string();
    std::string info = "[Trash Info]\nPath=" + encodePath(source.string()) + "\nDeletionDate=" + deletionDate() + "\n";
    for (int attempt = 1; attempt < 10000; ++attempt) {
        std::string name = attempt == 1 ? base : base + "." + std::to_string(attempt);
        auto infoPath = trash / "info" / (name + ".trashinfo");
        // The info file is created first and exclusively: it reserves the name.
        int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw PackageError::posix(errno, "reserving a place in the Trash");
        }
        bool written = ::write(fd, info.data(), info.size()) == static_cast<ssize_t>(info.size()) &&
                       PackageFiles::flushDescriptor(fd);
        ::close(fd);
        auto target = trash / "files" / name;
        if (written && ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            PackageFiles::flushDirectory(trash / "files");
            PackageFiles::flushDirectory(source.parent_path());
            return target;
        }
        int error = written ? errno : EIO;
        ::unlink(infoPath.c_str());
        if (error == EEXIST) continue;
        throw PackageError::posix(error, "moving " + source.string() + " to the Trash");
    }
    throw PackageError::of(PackageErrorCode::fileWriteFileExists, "the Trash has no free name for " + base);
}

}  // namespace klavora::editor
