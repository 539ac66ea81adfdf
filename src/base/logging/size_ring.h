#pragma once
// The JSON-lines log file with one backup: `core.jsonl` rolls over to `core.jsonl.1` once it
// reaches the size limit.

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace klavora::logging {

inline constexpr std::uintmax_t kLogRotateBytes = 10 * 1024 * 1024;

class SizeRingAppender {
public:
    // Creates the parent folder and opens the file for appending; throws std::runtime_error
    // with "create parent: {}" or "open log: {}".
    explicit SizeRingAppender(std::filesystem::path path, std::uintmax_t limit = kLogRotateBytes);
    ~SizeRingAppender();
    SizeRingAppender(const SizeRingAppender&) = delete;
    SizeRingAppender& operator=(const SizeRingAppender&) = delete;

    // Writes one formatted event (a line feed is added when missing), then rotates when the
    // file reached the limit. Throws std::system_error on a write failure.
    std::size_t write(std::string_view buffer);

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path backup_path() const;

private:
    std::filesystem::path path_;
    std::uintmax_t limit_;
    std::mutex mutex_;
    int fd_ = -1;
};

}  // namespace klavora::logging
