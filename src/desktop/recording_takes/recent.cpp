#include "src/desktop/recording_takes/recent.h"

#include "src/base/error/error.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace klavora::recording_takes {
namespace {

constexpr const char* kMissing = "That recording's folder is missing.";
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool take_folder_pattern(std::string_view name) {
    if (name.size() < 17 || !utf8::valid(name)) return false;
    auto digit = [&](std::size_t i) { return name[i] >= '0' && name[i] <= '9'; };
    for (std::size_t i = 0; i < 8; ++i)
        if (!digit(i)) return false;
    for (std::size_t i = 9; i < 15; ++i)
        if (!digit(i)) return false;
    return name[8] == '-' && name[15] == '-';
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string clock_text(const std::tm& t) {
    int hour = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
    return fmt::format("{}:{:02} {}", hour, t.tm_min, t.tm_hour < 12 ? "AM" : "PM");
}

std::tm local(std::time_t when) {
    std::tm t{};
    ::localtime_r(&when, &t);
    return t;
}

bool same_day(const std::tm& a, const std::tm& b) { return a.tm_year == b.tm_year && a.tm_yday == b.tm_yday; }

std::string without_trailing_stops(std::string text) {
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

std::vector<Json> recent_takes_scanned(const stdfs::path& root, const std::optional<std::string>& leave_out, std::size_t keep,
                                        std::size_t scan) {
    std::error_code ec;
    auto canonical = stdfs::canonical(root, ec);
    if (ec) return {};
    std::vector<std::string> names;
    stdfs::directory_iterator listing(canonical, ec);
    if (ec) return {};
    for (; listing != stdfs::directory_iterator(); listing.increment(ec)) {
        if (ec) return {};
        auto name = listing->path().filename().string();
        if (take_folder_pattern(name)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), std::greater<>());
    struct Kept {
        std::int64_t created;
        std::string name;
        Json summary;
    };
    std::vector<Kept> kept;
    for (std::size_t i = 0; i < names.size() && i < scan; ++i) {
        auto folder = take_folder_in(canonical, canonical / names[i]);
        if (!folder) continue;
        auto manifest = take_manifest(*folder);
        if (!manifest) continue;
        const Json* id = member(*manifest, "id");
        const Json* format = member(*manifest, "format");
        if (!id || !id->is_string() || !recording_folder_name(id->get_ref<const std::string&>())) continue;
        if (!format || *format != "klavora.screen-recording") continue;
        if (leave_out && *id == *leave_out) continue;
        const Json* stopped = member(*manifest, "stoppedBy");
        if (stopped && (*stopped == "discarded" || *stopped == "restarted" || *stopped == "discard" || *stopped == "restart")) continue;
        kept.push_back({created_ms(*manifest), names[i], take_summary(*folder, *manifest)});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        if (a.created != b.created) return a.created > b.created;
        return a.name > b.name;
    });
    std::vector<Json> out;
    for (std::size_t i = 0; i < kept.size() && i < keep; ++i) out.push_back(std::move(kept[i].summary));
    return out;
}

std::string row_label(const Json& summary, std::time_t now) {
    std::vector<std::string> parts;
    const Json* name = member(summary, "name");
    parts.push_back(name && name->is_string() ? name->get<std::string>() : "Recording");
    if (const Json* duration = member(summary, "duration"); duration && duration->is_number()) {
        double d = duration->get<double>();
        auto s = std::isnan(d) || d < 0 ? 0LL : static_cast<long long>(d);
        parts.push_back(s < 3600 ? fmt::format("{}:{:02}", s / 60, s % 60) : fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60));
    }
    if (const Json* status = member(summary, "status"); status && *status == "interrupted") parts.push_back("Interrupted");
    if (const Json* created = member(summary, "createdAt"); created && created->is_string()) {
        if (auto parsed = rfc3339_ms(created->get_ref<const std::string&>())) {
            std::int64_t ms = *parsed;
            auto when = local(static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000));
            auto today = local(now);
            auto yesterday = local(now - 86400);
            std::string day = fmt::format("{} {}", kMonths[static_cast<std::size_t>(when.tm_mon)], when.tm_mday);
            if (same_day(when, today)) parts.push_back("Today, " + clock_text(when));
            else if (same_day(when, yesterday)) parts.push_back("Yesterday, " + clock_text(when));
            else if (when.tm_year == today.tm_year) parts.push_back(day + ", " + clock_text(when));
            else parts.push_back(fmt::format("{}, {}", day, when.tm_year + 1900));
        }
    }
    std::string label;
    for (const auto& part : parts) label += (label.empty() ? "" : " \u00B7 ") + part;
    return label;
}

std::vector<Json> RecentTakes::read_recent(const std::optional<std::string>& active_id) {
    auto root = manual_recordings_root();
    if (!root) return {};
    return recent_takes_scanned(*root, active_id, 8, 64);
}

void RecentTakes::store_recent(const std::vector<Json>& summaries) {
    auto now = std::time(nullptr);
    std::vector<RecentRow> rows;
    for (const auto& summary : summaries)
        if (const Json* id = member(summary, "recordingId"); id && id->is_string()) rows.push_back({id->get<std::string>(), row_label(summary, now)});
    bool differed;
    {
        std::lock_guard lock(mutex_);
        differed = rows != rows_;
        rows_ = std::move(rows);
    }
    if (differed && changed_) changed_();
}

std::vector<RecentRow> RecentTakes::recent_menu() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

Json RecentTakes::recent(const std::optional<std::string>& active_id) {
    auto list = read_recent(active_id);
    store_recent(list);
    Json recordings = Json::array();
    for (auto& summary : list) recordings.push_back(std::move(summary));
    return {{"recordings", std::move(recordings)}};
}

Json take_info(const stdfs::path& folder, const std::vector<Work>& works, const std::optional<std::string>& last_id, bool any_saving) {
    auto manifest = take_manifest(folder);
    if (!manifest) throw AppError::other(kMissing);
    return take_details(folder, *manifest, last_id, works, any_saving);
}

stdfs::path copy_source(const stdfs::path& folder, const std::optional<std::string>& file) {
    std::error_code ec;
    auto canonical = stdfs::canonical(folder, ec);
    if (ec) throw AppError::other(kMissing);
    stdfs::path target;
    if (file) {
        constexpr const char* kOnly = "Only a video or GIF saved beside this recording can be copied.";
        stdfs::path given(*file);
        if (!given.is_absolute()) throw AppError::other(kOnly);
        auto parent = stdfs::canonical(given.parent_path(), ec);
        auto name = given.filename().string();
        if (ec || parent != canonical || !utf8::valid(name) || name.starts_with('.') || !saved_format(name))
            throw AppError::other(kOnly);
        target = canonical / name;
    } else {
        auto name = canonical.filename().string();
        if (!utf8::valid(name)) throw AppError::other(kMissing);
        target = canonical / (name + ".mp4");
    }
    auto status = stdfs::symlink_status(target, ec);
    if (ec || status.type() != stdfs::file_type::regular || stdfs::file_size(target, ec) == 0 || ec)
        throw AppError::other("Save the video first, then copy it.");
    return target;
}

void move_to_trash(const stdfs::path& path) {
    if (!utf8::valid(path.string())) throw std::runtime_error("its path is not valid text");
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    bool ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (!ok) {
        std::string text = error ? error->message : "the file manager refused";
        if (error) g_error_free(error);
        throw std::runtime_error(text);
    }
}

stdfs::path delete_take(const stdfs::path& root, const std::string& id, const Json& status, const RememberedFolders& remembered) {
    if (!recording_folder_name(id)) throw AppError::other(kNoRecordingId);
    const Json* active = member(status, "active");
    const Json* active_id = active ? member(*active, "recordingId") : nullptr;
    if (active_id && *active_id == id) throw AppError::other("Stop the recording before deleting it.");
    auto found = find_take_folder(root, id, remembered);
    if (!found) throw AppError::other(kMissing);
    const Json* source = member(found->manifest, "source");
    bool camera = source && *source == "camera";
    if (!camera && video_still_saving(found->folder, found->manifest))
        throw AppError::other("This recording's video is still being saved. Delete it in a moment.");
    try {
        move_to_trash(found->folder);
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("The recording could not be moved to the Trash: {}.", without_trailing_stops(e.what())));
    }
    return found->folder;
}

void show_recordings_folder(const std::function<void(const stdfs::path&)>& open_folder) {
    auto root = manual_recordings_root();
    if (!root) throw AppError::other("Your recordings folder could not be located.");
    std::error_code ec;
    stdfs::create_directories(*root, ec);
    if (ec) throw AppError::other(fmt::format("Your recordings folder could not be opened: {}", ec.message()));
    open_folder(*root);
}

}  // namespace klavora::recording_takes
