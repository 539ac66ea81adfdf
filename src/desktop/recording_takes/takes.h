#pragma once
// Takes: the folders that manual screen recordings leave in the recordings folder, read from the
// main application's side. Where takes live, which folder belongs to a recording id, which members
// of the take manifest ("recording.json") count, whether a take's video can be used yet, and the
// summary and details that describe a take to the user interface. Reads only; blocking.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace klavora::recording_takes {

using Json = nlohmann::ordered_json;
namespace stdfs = std::filesystem;

struct Work;

// "Klavora Recordings" in the user's movies folder; nothing without a home folder.
std::optional<stdfs::path> manual_recordings_root();

// 1 to 128 bytes, no leading ".", none of "/", ":" and "\", no control character.
bool recording_folder_name(std::string_view name);

// (recording id, take folder) pairs the recorder reported, oldest first.
using RememberedFolders = std::deque<std::pair<std::string, std::string>>;

struct TakeRef {
    std::string recording_id;
    std::string app;
    stdfs::path folder;
};

// The manifest of a take folder: a regular file (never a link) of at most 1,000,000 bytes that
// parses as JSON; nothing otherwise.
std::optional<Json> take_manifest(const stdfs::path& folder);

// The canonical path of `candidate` when it is a real folder directly inside `root` (canonical).
std::optional<stdfs::path> take_folder_in(const stdfs::path& root, const stdfs::path& candidate);

struct FoundTake {
    stdfs::path folder;
    Json manifest;
};
// The folder of recording `id`: remembered folders newest first, then the folder named after the
// id, then at most 500 listed names (prefixes of the id first).
std::optional<FoundTake> find_take_folder(const stdfs::path& root, std::string_view id, const RememberedFolders& remembered);

// The take a request means: the requested id, else the status's last recording. Throws AppError.
TakeRef finished_take(const Json& status, const std::optional<std::string>& requested,
                      const std::optional<stdfs::path>& root, const RememberedFolders& remembered);

// Whether the recorder is still writing the video (and updated the manifest within 180 s).
bool video_still_saving(const stdfs::path& folder, const Json& manifest);
// Why the take's video cannot be used, or nothing.
std::optional<std::string> take_video_problem(const stdfs::path& folder);

std::string take_source(const Json& manifest);
// A JSON text with its white space collapsed, cut to `limit` characters; nothing when empty.
std::optional<std::string> manifest_text(const Json* value, std::size_t limit);
std::int64_t created_ms(const Json& manifest);
// An RFC 3339 date and time with its offset, as milliseconds since 1970.
std::optional<std::int64_t> rfc3339_ms(std::string_view text);
// "mp4" or "gif" from the file name's extension in any case.
std::optional<std::string> saved_format(std::string_view name);

// The member at a dotted path ("target.app"), or null when any step is missing.
const Json* member_at(const Json& object, std::string_view dotted);

Json take_summary(const stdfs::path& folder, const Json& manifest);
Json take_details(const stdfs::path& folder, const Json& manifest, const std::optional<std::string>& last_recording_id,
                  const std::vector<Work>& works, bool any_saving);

}  // namespace klavora::recording_takes
