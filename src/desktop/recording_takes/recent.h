#pragma once
// Recent takes: the scan of the recordings folder that yields take summaries newest first, the
// rows the activity menu shows for them, and the file work behind the take operations (details,
// the file to copy, moving a take to the Trash, showing the recordings folder).

#include "src/desktop/recording_takes/take_use.h"
#include "src/desktop/recording_takes/takes.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace klavora::recording_takes {

// Take summaries of folders named like "20250105-153000-..." inside `root`, newest first.
std::vector<Json> recent_takes_scanned(const stdfs::path& root, const std::optional<std::string>& leave_out,
                                        std::size_t keep, std::size_t scan);

// The menu label of a summary: title · length · Interrupted · date, dates against `now` in the
// local time zone.
std::string row_label(const Json& summary, std::time_t now);

struct RecentRow {
    std::string recording_id;
    std::string label;
    bool operator==(const RecentRow&) const = default;
};

// The recent rows of the activity menu and the library generation counter.
class RecentTakes {
public:
    // Told when the rows changed (the activity menu refreshes its popover).
    explicit RecentTakes(std::function<void()> changed = {}) : changed_(std::move(changed)) {}

    // The 8 newest takes of the recordings folder, leaving out the active recording.
    static std::vector<Json> read_recent(const std::optional<std::string>& active_id);
    void store_recent(const std::vector<Json>& summaries);
    std::vector<RecentRow> recent_menu() const;
    // The "recent" operation: read, store, answer {recordings}.
    Json recent(const std::optional<std::string>& active_id);

    std::atomic<std::uint64_t>& generation() { return generation_; }

private:
    std::function<void()> changed_;
    mutable std::mutex mutex_;
    std::vector<RecentRow> rows_;
    std::atomic<std::uint64_t> generation_{0};
};

// The take details for the "take" operation; throws "That recording's folder is missing.".
Json take_info(const stdfs::path& folder, const std::vector<Work>& works, const std::optional<std::string>& last_id, bool any_saving);
// The file the "copy" operation puts on the clipboard; throws the messages for the user.
stdfs::path copy_source(const stdfs::path& folder, const std::optional<std::string>& file);
// Moves the take to the Trash and answers its folder; throws the messages for the user.
stdfs::path delete_take(const stdfs::path& root, const std::string& id, const Json& status, const RememberedFolders& remembered);
// The freedesktop Trash of the user's home: files/ and info/ with a .trashinfo; throws the system's text.
void move_to_trash(const stdfs::path& path);
// Creates the recordings folder when needed and opens it in the file manager.
void show_recordings_folder(const std::function<void(const stdfs::path&)>& open_folder);

}  // namespace klavora::recording_takes
