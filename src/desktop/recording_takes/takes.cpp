#include "src/desktop/recording_takes/takes.h"

#include "platform/folders/folders.h"
#include "src/base/error/error.h"
#include "src/desktop/recorder_panel/recorder_panel.h"
#include "src/desktop/recording_takes/library.h"
#include "src/desktop/recording_takes/take_use.h"
#include "src/base/text/utf8.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace klavora::recording_takes {
namespace {

constexpr std::uintmax_t kMaxManifest = 1'000'000;
constexpr const char* kMissing = "That recording's folder is missing.";
constexpr const char* kNoVideo = "This recording has no video to use.";

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_at(const Json& object, std::string_view dotted) {
    const Json* value = member_at(object, dotted);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

bool is_unsigned(const Json* value) {
    return value && (value->is_number_unsigned() || (value->is_number_integer() && value->get<std::int64_t>() >= 0));
}

bool regular_nonempty(const stdfs::path& path, std::uintmax_t* size = nullptr) {
    std::error_code ec;
    auto status = stdfs::symlink_status(path, ec);
    if (ec || status.type() != stdfs::file_type::regular) return false;
    auto bytes = stdfs::file_size(path, ec);
    if (ec || bytes == 0) return false;
    if (size) *size = bytes;
    return true;
}

std::optional<std::int64_t> modified_ms(const stdfs::path& path, bool follow) {
    struct stat st {};
    int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::optional<int> digits(std::string_view s, std::size_t at, std::size_t count) {
    if (at + count > s.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        value = value * 10 + (s[i] - '0');
    }
    return value;
}

}  // namespace

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)" as milliseconds since 1970.
std::optional<std::int64_t> rfc3339_ms(std::string_view s) {
    auto year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
    auto hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second || s[4] != '-' || s[7] != '-' ||
        (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    std::size_t i = 19;
    std::int64_t millis = 0;
    if (i < s.size() && s[i] == '.') {
        std::size_t start = ++i;
        int scale = 100;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            millis += (s[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == start) return std::nullopt;
    }
    std::int64_t offset_minutes = 0;
    if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
        ++i;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        auto oh = digits(s, i + 1, 2), om = digits(s, i + 4, 2);
        if (!oh || !om || s[i + 3] != ':') return std::nullopt;
        offset_minutes = (*oh * 60 + *om) * (s[i] == '-' ? -1 : 1);
        i += 6;
    } else {
        return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    std::int64_t days = days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    std::int64_t seconds = days * 86400 + *hour * 3600 + *minute * 60 + *second - offset_minutes * 60;
    return seconds * 1000 + millis;
}

namespace {

std::string folder_name(const stdfs::path& folder) { return folder.filename().string(); }

// The default saved video: the take folder's own name with ".mp4", inside it.
std::optional<stdfs::path> default_video(const stdfs::path& folder) {
    auto name = folder_name(folder);
    if (name.empty() || !utf8::valid(name)) return std::nullopt;
    return folder / (name + ".mp4");
}

bool checks(const stdfs::path& root, const stdfs::path& candidate, std::string_view id, FoundTake& found) {
    auto folder = take_folder_in(root, candidate);
    if (!folder) return false;
    auto manifest = take_manifest(*folder);
    if (!manifest) return false;
    const Json* manifest_id = member(*manifest, "id");
    if (!manifest_id || *manifest_id != std::string(id)) return false;
    found = {*folder, std::move(*manifest)};
    return true;
}

}  // namespace

const Json* member_at(const Json& object, std::string_view dotted) {
    const Json* node = &object;
    while (node) {
        auto dot = dotted.find('.');
        node = member(*node, dotted.substr(0, dot));
        if (dot == std::string_view::npos) break;
        dotted.remove_prefix(dot + 1);
    }
    return node;
}

std::optional<stdfs::path> manual_recordings_root() {
    auto movies = platform::folders::movies();
    if (!movies) return std::nullopt;
    return stdfs::path(*movies) / "Klavora Recordings";
}

bool recording_folder_name(std::string_view name) {
    if (name.empty() || name.size() > 128 || name.front() == '.') return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (c == '/' || c == ':' || c == '\\' || c < 0x20 || c == 0x7F) return false;
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
        if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(name[i + 1]) >= 0x80)
            return false;
    }
    return true;
}

std::optional<Json> take_manifest(const stdfs::path& folder) {
    auto path = folder / "recording.json";
    std::error_code ec;
    auto status = stdfs::symlink_status(path, ec);
    if (ec || status.type() != stdfs::file_type::regular) return std::nullopt;
    auto size = stdfs::file_size(path, ec);
    if (ec || size > kMaxManifest) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) return std::nullopt;
    Json manifest = Json::parse(text.str(), nullptr, false);
    if (manifest.is_discarded()) return std::nullopt;
    return manifest;
}

std::optional<stdfs::path> take_folder_in(const stdfs::path& root, const stdfs::path& candidate) {
    std::error_code ec;
    if (stdfs::symlink_status(candidate, ec).type() != stdfs::file_type::directory) return std::nullopt;
    auto canonical = stdfs::canonical(candidate, ec);
    if (ec || canonical.parent_path() != root) return std::nullopt;
    return canonical;
}

std::optional<FoundTake> find_take_folder(const stdfs::path& root, std::string_view id, const RememberedFolders& remembered) {
    std::error_code ec;
    auto canonical_root = stdfs::canonical(root, ec);
    if (ec) return std::nullopt;
    FoundTake found;
    for (auto it = remembered.rbegin(); it != remembered.rend(); ++it)
        if (it->first == id && checks(canonical_root, it->second, id, found)) return found;
    if (checks(canonical_root, canonical_root / std::string(id), id, found)) return found;

    std::vector<std::string> names;
    stdfs::directory_iterator listing(canonical_root, ec);
    if (ec) return std::nullopt;
    for (; listing != stdfs::directory_iterator(); listing.increment(ec)) {
        if (ec) return std::nullopt;
        auto name = listing->path().filename().string();
        if (utf8::valid(name) && !name.starts_with('.') && name != id) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), std::greater<>());
    std::stable_partition(names.begin(), names.end(), [&](const std::string& name) { return id.starts_with(name); });
    if (names.size() > 500) names.resize(500);
    for (const auto& name : names)
        if (checks(canonical_root, canonical_root / name, id, found)) return found;
    return std::nullopt;
}

TakeRef finished_take(const Json& status, const std::optional<std::string>& requested, const std::optional<stdfs::path>& root,
                      const RememberedFolders& remembered) {
    auto active = text_at(status, "active.recordingId");
    if (requested && active == *requested) throw AppError::other("Stop the recording before composing it.");
    TakeRef take;
    std::string candidate;
    Json manifest;
    auto last = text_at(status, "last.recordingId");
    if (last && (!requested || *requested == *last)) {
        take.recording_id = *last;
        take.folder = text_at(status, "last.folder").value_or("");
        candidate = text_at(status, "last.app").value_or("");
        auto read = take.folder.is_absolute() ? take_manifest(take.folder) : std::nullopt;
        if (!read) throw AppError::other(kMissing);
        manifest = std::move(*read);
    } else if (!requested) {
        throw AppError::other("There is no recording to compose yet.");
    } else {
        if (!recording_folder_name(*requested)) throw AppError::other("recordingId must name a recording.");
        auto found = root ? find_take_folder(*root, *requested, remembered) : std::nullopt;
        if (!found) throw AppError::other(kMissing);
        take.recording_id = *requested;
        take.folder = found->folder;
        manifest = std::move(found->manifest);
    }
    const Json* id = member(manifest, "id");
    if (!id || *id != take.recording_id) throw AppError::other(kMissing);
    take.app = !utf8::trim(candidate).empty() ? candidate : text_at(manifest, "target.app").value_or("");
    return take;
}

bool video_still_saving(const stdfs::path& folder, const Json& manifest) {
    const Json* saving = member(manifest, "saving");
    if (!saving || !saving->is_array() || std::find(saving->begin(), saving->end(), "video") == saving->end()) return false;
    auto modified = modified_ms(folder / "recording.json", true);
    if (!modified) return false;
    return now_ms() - *modified < 180'000;
}

std::optional<std::string> take_video_problem(const stdfs::path& folder) {
    auto manifest = take_manifest(folder);
    if (!manifest) return "This recording's details are missing or unreadable.";
    bool camera = member(*manifest, "source") && *member(*manifest, "source") == "camera";
    std::string name;
    if (camera) {
        name = text_at(*manifest, "files.camera").value_or("");
        if (name.empty() || name.starts_with('.')) return kNoVideo;
    } else {
        if (video_still_saving(folder, *manifest)) return "This recording's video is still being saved. Try again in a moment.";
        const Json* video = member_at(*manifest, "files.video");
        name = video && video->is_string() ? video->get<std::string>() : "screen.mov";
        if (name.empty() || name.starts_with('.')) return kNoVideo;
    }
    if (name.find_first_of("/\\") != std::string::npos || !regular_nonempty(folder / name)) return kNoVideo;
    if (!camera) {
        if (member(*manifest, "status") && *member(*manifest, "status") == "recording") return std::nullopt;
        const Json* frames = member(*manifest, "frames");
        if (is_unsigned(frames) && frames->get<std::uint64_t>() == 0)
            return "This recording captured no frames, so there is nothing to use.";
    }
    return std::nullopt;
}

std::string take_source(const Json& manifest) {
    auto source = text_at(manifest, "source");
    if (source && (*source == "display" || *source == "region" || *source == "camera" || *source == "window")) return *source;
    return "window";
}

std::optional<std::string> manifest_text(const Json* value, std::size_t limit) {
    if (!value || !value->is_string()) return std::nullopt;
    auto text = utf8::collapse_spaces(value->get<std::string>());
    if (text.empty()) return std::nullopt;
    return std::string(utf8::first_chars(text, limit));
}

std::int64_t created_ms(const Json& manifest) {
    auto text = text_at(manifest, "createdAt");
    if (!text) return 0;
    return rfc3339_ms(*text).value_or(0);
}

std::optional<std::string> saved_format(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string extension(name.substr(dot + 1));
    for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "mp4" || extension == "gif") return extension;
    return std::nullopt;
}

Json take_summary(const stdfs::path& folder, const Json& manifest) {
    auto app = manifest_text(member_at(manifest, "target.app"), 60);
    auto source = take_source(manifest);
    std::string name;
    if (source == "region") name = "Region";
    else if (source == "camera") name = "Camera";
    else if (source == "display") name = manifest_text(member_at(manifest, "display.name"), 60).value_or(app.value_or("Full screen"));
    else name = app.value_or(manifest_text(member(manifest, "name"), 60).value_or("Recording"));

    Json library = library_metadata(folder);
    if (auto library_name = manifest_text(member(library, "name"), 80)) name = *library_name;

    Json summary = Json::object();
    const Json* id = member(manifest, "id");
    summary["recordingId"] = id ? *id : Json();
    summary["name"] = name;
    summary["app"] = app.value_or("");
    summary["source"] = source;
    auto created = text_at(manifest, "createdAt");
    summary["createdAt"] = created && created->size() <= 64 ? Json(*created) : Json();
    const Json* duration = member(manifest, "duration");
    bool good_duration = duration && duration->is_number() && std::isfinite(duration->get<double>()) && duration->get<double>() > 0;
    summary["duration"] = good_duration ? Json(duration->get<double>()) : Json();
    summary["status"] = text_at(manifest, "status") == "complete" ? "complete" : "interrupted";
    summary["folder"] = folder.string();
    bool microphone = text_at(manifest, "files.microphone").has_value();
    summary["hasMicrophone"] = microphone;
    summary["hasAudio"] = microphone || text_at(manifest, "files.systemAudio").has_value();
    auto video = default_video(folder);
    summary["video"] = video && regular_nonempty(*video) ? Json(video->string()) : Json();
    auto collection = manifest_text(member(library, "collection"), 80);
    summary["collection"] = collection ? Json(*collection) : Json();
    summary["poster"] = regular_nonempty(folder / "poster.jpg") ? Json((folder / "poster.jpg").string()) : Json();
    for (const char* key : {"pixelWidth", "pixelHeight"}) {
        const Json* size = member_at(manifest, std::string("capture.") + key);
        if (is_unsigned(size) && size->get<std::uint64_t>() >= 1 && size->get<std::uint64_t>() <= 16384)
            summary[key] = size->get<std::uint64_t>();
    }
    return summary;
}

Json take_details(const stdfs::path& folder, const Json& manifest, const std::optional<std::string>& last_recording_id,
                  const std::vector<Work>& works, bool any_saving) {
    Json details = take_summary(folder, manifest);
    details["hasCamera"] = text_at(manifest, "files.camera").has_value();
    const Json* options = member(manifest, "options");
    bool flags = options;
    for (const char* key : {"cursor", "clicks", "keystrokes"}) flags = flags && member(*options, key) && member(*options, key)->is_boolean();
    if (flags)
        details["options"] = {{"cursor", (*options)["cursor"]}, {"clicks", (*options)["clicks"]}, {"keystrokes", (*options)["keystrokes"]}};
    auto layout = text_at(manifest, "options.layout");
    if (layout && (*layout == "side_by_side" || *layout == "camera_main" || *layout == "bubble")) details["layout"] = *layout;
    if (const Json* bubble = member_at(manifest, "camera.bubble"))
        if (auto accepted = recorder_panel::bubble_choice(*bubble)) details["bubble"] = *accepted;

    struct Saved {
        Json entry;
        std::int64_t modified;
    };
    std::vector<Saved> saved;
    auto excluded = default_video(folder);
    std::error_code ec;
    stdfs::directory_iterator listing(folder, ec);
    for (std::size_t seen = 0; !ec && listing != stdfs::directory_iterator() && seen < 500; listing.increment(ec), ++seen) {
        auto name = listing->path().filename().string();
        if (!utf8::valid(name) || name.starts_with('.') || (excluded && listing->path() == *excluded)) continue;
        auto format = saved_format(name);
        std::uintmax_t bytes = 0;
        if (!format || !regular_nonempty(listing->path(), &bytes)) continue;
        auto modified = modified_ms(listing->path(), false).value_or(0);
        Json entry = Json::object();
        entry["path"] = listing->path().string();
        entry["name"] = name;
        entry["format"] = *format;
        entry["bytes"] = static_cast<std::uint64_t>(bytes);
        entry["modified"] = modified;
        saved.push_back({std::move(entry), modified});
    }
    std::stable_sort(saved.begin(), saved.end(), [](const Saved& a, const Saved& b) { return a.modified > b.modified; });
    Json saved_list = Json::array();
    for (std::size_t i = 0; i < saved.size() && i < 20; ++i) saved_list.push_back(std::move(saved[i].entry));
    details["saved"] = std::move(saved_list);

    Json saving = nullptr;
    bool composing = false;
    for (const auto& work : works) {
        if (!work.is_save) {
            composing = true;
            continue;
        }
        if (!saving.is_null()) continue;
        saving = Json::object();
        saving["percent"] = work.percent ? Json(*work.percent) : Json();
        if (!work.work_id.empty()) {
            saving["workId"] = work.work_id;
            saving["cancelling"] = work.cancelling;
        }
    }
    details["saving"] = std::move(saving);
    details["anySaving"] = any_saving;
    details["composing"] = composing;
    details["finishing"] = take_source(manifest) != "camera" && video_still_saving(folder, manifest);
    const Json* id = member(manifest, "id");
    details["last"] = last_recording_id && id && *id == *last_recording_id;
    auto problem = take_video_problem(folder);
    details["problem"] = problem ? Json(*problem) : Json();
    return details;
}

}  // namespace klavora::recording_takes
