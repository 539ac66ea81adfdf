// Read-only questions about the open project as a whole: size figures for usage events, a
// diagnostics summary, what a timeline interchange file leaves out, and whether a file is one of
// the project's media files.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/engine/session/GenerationLog.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <sys/stat.h>

namespace klavora::editor {

namespace {

constexpr int kInterchangeNestingLimit = 8;

std::string joined(const std::set<std::string>& refs) {
    std::string out;
    for (const std::string& ref : refs) out += (out.empty() ? "" : ", ") + ref;
    return out;
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::filesystem::path resolved(const std::filesystem::path& path) {
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : canonical;
}

// The file system's identity of a file: device and inode.
std::optional<std::pair<dev_t, ino_t>> fileIdentityOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

} // namespace

int64_t EditorSession::countBucket(int64_t count) {
    if (count <= 0) return 0;
    int64_t power = 1;
    while (power <= count / 10) power *= 10;
    for (int64_t factor : {5, 2, 1}) {
        if (factor * power <= count) return factor * power;
    }
    return power;
}

std::map<std::string, int64_t> EditorSession::usageMetricProperties() const {
    int64_t clips = 0;
    for (const Track& track : activeTimeline().tracks) clips += static_cast<int64_t>(track.clips.size());
    return {{"timelines", countBucket(static_cast<int64_t>(timelines.size()))},
            {"tracks", countBucket(static_cast<int64_t>(activeTimeline().tracks.size()))},
            {"clips", countBucket(clips)},
            {"media", countBucket(static_cast<int64_t>(libraryAssets().size()))}};
}

nlohmann::json EditorSession::diagnostics() const {
    const Timeline& timeline = activeTimeline();
    int64_t clips = 0;
    for (const Track& track : timeline.tracks) clips += static_cast<int64_t>(track.clips.size());
    nlohmann::json byType = nlohmann::json::object();
    for (const auto& asset : libraryAssets()) {
        if (!asset) continue;
        const std::string kind(mediaKindString(asset->type));
        byType[kind] = byType.value(kind, 0) + 1;
    }
    int64_t logEntries = 0;
    try {
        logEntries = static_cast<int64_t>(GenerationLog::fromJson(generationLog).entries.size());
    } catch (const GenerationLogError&) {
    }
    return {{"projectId", projectId().value_or("unknown")},
            {"tracks", timeline.tracks.size()},
            {"clips", clips},
            {"totalFrames", timelineEndFrame(timeline.tracks)},
            {"fps", timeline.fps},
            {"media", libraryAssets().size()},
            {"mediaByType", byType},
            {"offlineMedia", offlineMediaRefs().size()},
            {"unprocessableMedia", unprocessableMediaRefs().size()},
            {"generationLogEntries", logEntries}};
}

std::vector<std::string> EditorSession::interchangeExportNotes(const Timeline& root, bool xmeml) const {
    int64_t missingNested = 0, trimmedNested = 0, deepNested = 0, textClips = 0, pans = 0, crossfades = 0, markers = 0;
    std::set<std::string> unresolved;
    std::set<std::string> unplayable;
    const auto files = resolveManifestEntryURLs();
    std::deque<std::pair<Timeline, int>> work{{root, 0}};
    std::set<std::string> included{root.id};
    while (!work.empty()) {
        const auto [timeline, depth] = work.front();
        work.pop_front();
        markers += static_cast<int64_t>(timeline.markers.size());
        std::set<std::string> pictureNestedRefs;
        for (const Track& track : timeline.tracks) {
            for (const Clip& clip : track.clips) {
                if (clip.sourceClipType == MediaKind::sequence && clip.mediaType != MediaKind::audio)
                    pictureNestedRefs.insert(clip.mediaRef);
            }
        }
        for (const Track& track : timeline.tracks) {
            for (const Clip& clip : track.clips) {
                if (clip.mediaType == MediaKind::audio) {
                    if (clip.audioPan != 0) ++pans;
                    if (clip.audioCrossfadeFrames > 0) ++crossfades;
                }
                if (clip.sourceClipType == MediaKind::sequence) {
                    if (clip.mediaType == MediaKind::audio && pictureNestedRefs.count(clip.mediaRef)) continue;
                    auto nested = std::find_if(timelines.begin(), timelines.end(),
                                               [&](const Timeline& t) { return t.id == clip.mediaRef; });
                    const int64_t end = nested == timelines.end() ? 0 : timelineEndFrame(nested->tracks);
                    if (nested == timelines.end() || end == 0) {
                        ++missingNested;
                    } else if (xmeml && clip.trimStartFrame >= end) {
                        ++trimmedNested;
                    } else if (depth < kInterchangeNestingLimit) {
                        if (included.insert(nested->id).second) work.emplace_back(*nested, depth + 1);
                    } else {
                        ++deepNested;
                    }
                    continue;
                }
                if (clip.solidColorHex) continue;
                if (clip.mediaType == MediaKind::text) {
                    if (xmeml && clip.textContent && !clip.textContent->empty()) ++textClips;
                } else if (clip.mediaType == MediaKind::retiredAnimation) {
                    unplayable.insert(clip.mediaRef);
                } else if (clip.mediaType == MediaKind::video || clip.mediaType == MediaKind::audio ||
                           clip.mediaType == MediaKind::image) {
                    auto file = files.find(clip.mediaRef);
                    std::error_code ec;
                    if (file == files.end() || !std::filesystem::exists(file->second, ec)) unresolved.insert(clip.mediaRef);
                }
            }
        }
    }
    auto words = [](int64_t n, const char* one, const char* many) { return std::string(n == 1 ? one : many); };
    std::vector<std::string> notes;
    if (missingNested > 0)
        notes.push_back(std::to_string(missingNested) + " nested timeline " + words(missingNested, "clip was", "clips were") +
                        " left out because the source timeline is missing or empty.");
    if (trimmedNested > 0)
        notes.push_back(std::to_string(trimmedNested) + " nested timeline " + words(trimmedNested, "clip was", "clips were") +
                        " left out: the clip is trimmed past the end of its shortened source timeline.");
    if (deepNested > 0)
        notes.push_back(std::to_string(deepNested) + " nested timeline " + words(deepNested, "clip was", "clips were") +
                        " left out: the chain nests deeper than " + std::to_string(kInterchangeNestingLimit) +
                        "-level export limit.");
    if (!unresolved.empty()) {
        const auto n = static_cast<int64_t>(unresolved.size());
        notes.push_back(std::to_string(n) + " " + words(n, "clip was", "clips were") +
                        " left out because the media could not be resolved: " + joined(unresolved));
    }
    if (!unplayable.empty()) {
        const auto n = static_cast<int64_t>(unplayable.size());
        notes.push_back(std::to_string(n) + " " + words(n, "clip was", "clips were") +
                        " left out because this version cannot play their media: " + joined(unplayable));
    }
    if (textClips > 0)
        notes.push_back(std::to_string(textClips) + " text " + words(textClips, "clip was", "clips were") +
                        " left out: XMEML has no text generator. Rebuild them after import, or choose FCPXML when "
                        "exporting to Final Cut.");
    if (pans > 0)
        notes.push_back("Stereo pan on " + std::to_string(pans) + " audio " + words(pans, "clip is", "clips is") +
                        " not carried into this timeline file. Export audio or video to preserve the mix.");
    if (crossfades > 0)
        notes.push_back(std::to_string(crossfades) + " independent audio " +
                        words(crossfades, "crossfade is", "crossfades are") +
                        " not carried into this timeline file. Export audio or video to preserve the mix.");
    if (markers > 0)
        notes.push_back(std::to_string(markers) + " timeline " + words(markers, "marker is", "markers are") +
                        " not carried into this timeline file. A Klavora Project keeps the markers.");
    return notes;
}

std::optional<std::string> EditorSession::fileIdentity(const std::filesystem::path& url) const {
    const std::string wanted = lowered(resolved(url).string());
    const auto identity = fileIdentityOf(url);
    for (const auto& asset : libraryAssets()) {
        if (!asset) continue;
        if (lowered(resolved(asset->url).string()) == wanted) return asset->name;
        if (identity && fileIdentityOf(asset->url) == identity) return asset->name;
    }
    return std::nullopt;
}

} // namespace klavora::editor
