#include "KlavoraEditor/persistence/store/RevisionComparison.h"

#include "KlavoraEditor/core/foundation/CanonicalJsonWriter.h"
#include "KlavoraEditor/core/foundation/Sha256.h"
#include "KlavoraEditor/core/model/DecodingError.h"
#include "KlavoraEditor/persistence/package/ProjectFormat.h"

#include <map>
#include <set>
#include <unordered_map>

namespace klavora::editor {

namespace {

struct Index {
    std::unordered_map<std::string, const Timeline*> timelines;
    std::unordered_map<std::string, const Clip*> clips;
};

Index indexOf(const ProjectFormat& project) {
    Index index;
    for (const auto& timeline : project.timelines) {
        index.timelines.emplace(timeline.id, &timeline);
        for (const auto& track : timeline.tracks)
            for (const auto& clip : track.clips) index.clips.emplace(clip.id, &clip);
    }
    return index;
}

template <typename Map>
void count(const Map& saved, const Map& working, std::int64_t& added, std::int64_t& removed, std::int64_t& changed) {
    for (const auto& [id, value] : working) {
        auto match = saved.find(id);
        if (match == saved.end()) ++added;
        else if (!(*match->second == *value)) ++changed;
    }
    for (const auto& [id, value] : saved)
        if (!working.count(id)) ++removed;
}

std::int64_t differingStamps(const std::map<std::string, SourceStamp>& a, const std::map<std::string, SourceStamp>& b) {
    std::set<std::string> keys;
    for (const auto& [key, stamp] : a) keys.insert(key);
    for (const auto& [key, stamp] : b) keys.insert(key);
    std::int64_t n = 0;
    for (const auto& key : keys) {
        auto x = a.find(key);
        auto y = b.find(key);
        if (x == a.end() || y == b.end() || !(x->second == y->second)) ++n;
    }
    return n;
}

constexpr const char* kKeys[] = {"identical",   "timelinesAdded", "timelinesRemoved", "timelinesChanged",
                                 "clipsAdded",  "clipsRemoved",   "clipsChanged",     "libraryChanged",
                                 "shotNotesChanged", "mediaFilesChanged"};

}  // namespace

RevisionComparison RevisionComparison::compare(const EditSourceSnapshot& saved, const EditSourceSnapshot& working,
                                               const CancellationToken& cancellation) {
    auto savedDigest = Sha256::hex(saved.canonicalData(cancellation));
    auto workingDigest = Sha256::hex(working.canonicalData(cancellation));
    auto savedProject = ProjectFormat::decode(CanonicalJsonWriter::write(saved.project));
    auto workingProject = ProjectFormat::decode(CanonicalJsonWriter::write(working.project));
    auto a = indexOf(savedProject);
    auto b = indexOf(workingProject);

    RevisionComparison result;
    result.identical = savedDigest == workingDigest;
    count(a.timelines, b.timelines, result.timelinesAdded, result.timelinesRemoved, result.timelinesChanged);
    count(a.clips, b.clips, result.clipsAdded, result.clipsRemoved, result.clipsChanged);
    result.libraryChanged = saved.library != working.library;
    result.shotNotesChanged = saved.shotCatalog != working.shotCatalog;
    result.mediaFilesChanged =
        differingStamps(saved.mediaStamps, working.mediaStamps) + differingStamps(saved.lookStamps, working.lookStamps);
    return result;
}

nlohmann::json RevisionComparison::toJson() const {
    return {{"identical", identical},         {"timelinesAdded", timelinesAdded}, {"timelinesRemoved", timelinesRemoved},
            {"timelinesChanged", timelinesChanged}, {"clipsAdded", clipsAdded},   {"clipsRemoved", clipsRemoved},
            {"clipsChanged", clipsChanged},   {"libraryChanged", libraryChanged}, {"shotNotesChanged", shotNotesChanged},
            {"mediaFilesChanged", mediaFilesChanged}};
}

RevisionComparison RevisionComparison::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) throw DecodingError("", "expected a comparison object");
    for (const char* key : kKeys) {
        auto it = value.find(key);
        if (it == value.end()) throw DecodingError(key, "required key is missing");
    }
    auto flag = [&](const char* key) {
        if (!value[key].is_boolean()) throw DecodingError(key, "expected a boolean");
        return value[key].get<bool>();
    };
    auto integer = [&](const char* key) {
        if (!value[key].is_number_integer()) throw DecodingError(key, "expected an integer");
        return value[key].get<std::int64_t>();
    };
    RevisionComparison out;
    out.identical = flag("identical");
    out.timelinesAdded = integer("timelinesAdded");
    out.timelinesRemoved = integer("timelinesRemoved");
    out.timelinesChanged = integer("timelinesChanged");
    out.clipsAdded = integer("clipsAdded");
    out.clipsRemoved = integer("clipsRemoved");
    out.clipsChanged = integer("clipsChanged");
    out.libraryChanged = flag("libraryChanged");
    out.shotNotesChanged = flag("shotNotesChanged");
    out.mediaFilesChanged = integer("mediaFilesChanged");
    return out;
}

}  // namespace klavora::editor
