#pragma once
// The editor usage spool shared with the main application: events.jsonl (rolled to
// events.1.jsonl at 256 KiB), spool.lock taken for every access, and a "disabled" marker that
// stops all appends. One line per call, written whole under the lock.

#include <filesystem>
#include <string_view>

namespace klavora::editor {

class UsageSpool {
public:
    enum class AppendOutcome { appended, appendedAfterRoll, disabled, rejected, failed };
    static constexpr std::size_t kSegmentBytes = 262144;
    static constexpr std::size_t kMaxLineBytes = 2048;

    explicit UsageSpool(std::filesystem::path directory) : directory_(std::move(directory)) {}
    const std::filesystem::path& directory() const { return directory_; }
    AppendOutcome append(std::string_view line) const;

private:
    std::filesystem::path directory_;
};

}  // namespace klavora::editor
