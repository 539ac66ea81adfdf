#pragma once
// The kept-files folder: files whose content no checkpoint holds are moved there instead of
// being deleted by a restore, and parked files can be put back when the restore fails.

#include "src/workspaces/checkpointer/keep_plan.h"
#include "src/workspaces/checkpointer/reading.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace klavora::checkpointer::snapshot {

inline constexpr std::string_view kKeptRoot = ".context/restore-kept";

struct KeptMove {
    std::string path;
    bool temporary = false;  // parked: a checkpoint holds its content
};

// What a move did, so that it can be undone or finished.
class Moved {
public:
    // (put back, still kept)
    std::pair<std::size_t, std::size_t> put_back(const std::filesystem::path& root);
    std::string after_failure(const std::filesystem::path& root, const std::string& text, std::string_view suffix);
    std::optional<std::string> finish(const std::filesystem::path& root);

    std::vector<KeptMove> moved;
    std::vector<std::string> created;  // workspace-relative folders, in creation order
    std::optional<std::string> folder;

private:
    void remove_created(const std::filesystem::path& root);
};

struct KeptDir {
    std::string stamp;
    std::vector<KeptMove> moves;

    // nullopt when there is nothing to move. May move entries between the Keep lists.
    // Throws RestoreStop (Failed) when files that must be kept cannot be.
    static std::optional<KeptDir> plan(const std::filesystem::path& root, Keep& keep);
    // nullopt when the file may be moved, else the reason.
    static std::optional<std::string> movable(const std::filesystem::path& root, const std::string& path,
                                              dev_t root_device, std::size_t stamp_length);
    // Throws RestoreStop (Failed) after putting everything back.
    Moved move_aside(const std::filesystem::path& root) const;
};

// Renames within `folder` without ever replacing the target. Returns the error, or none.
std::error_code rename_no_replace(const std::filesystem::path& folder, const std::string& from, const std::string& to,
                                  bool allow_fallback);

}  // namespace klavora::checkpointer::snapshot
