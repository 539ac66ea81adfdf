#include "src/base/logging/size_ring.h"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace klavora::logging {
namespace {

int open_append(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "write log");
        }
        if (n == 0) throw std::system_error(EIO, std::generic_category(), "failed to write whole buffer");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

SizeRingAppender::SizeRingAppender(std::filesystem::path path, std::uintmax_t limit)
    : path_(std::move(path)), limit_(limit) {
    if (path_.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path_.parent_path(), ec);
        if (ec) throw std::runtime_error(fmt::format("create parent: {}", ec.message()));
    }
    fd_ = open_append(path_);
    if (fd_ < 0)
        throw std::runtime_error(fmt::format("open log: {}", std::error_code(errno, std::generic_category()).message()));
}

SizeRingAppender::~SizeRingAppender() {
    if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path SizeRingAppender::backup_path() const {
    std::filesystem::path backup = path_;
    backup.replace_extension("jsonl.1");
    return backup;
}

std::size_t SizeRingAppender::write(std::string_view buffer) {
    std::lock_guard lock(mutex_);
    write_all(fd_, buffer.data(), buffer.size());
    if (!buffer.empty() && buffer.back() != '\n') write_all(fd_, "\n", 1);

    struct stat st {};
    if (::fstat(fd_, &st) == 0 && static_cast<std::uintmax_t>(st.st_size) >= limit_) {
        std::error_code ignored;
        std::filesystem::remove(backup_path(), ignored);
        std::filesystem::rename(path_, backup_path(), ignored);
        int fresh = open_append(path_);
        if (fresh < 0) throw std::system_error(errno, std::generic_category(), "open log");
        ::close(fd_);
        fd_ = fresh;
    }
    return buffer.size();
}

}  // namespace klavora::logging
