#include "KlavoraEditor/persistence/store/EditSourceSnapshot.h"

#include "KlavoraEditor/core/foundation/CanonicalJsonWriter.h"
#include "KlavoraEditor/core/foundation/JsonReader.h"
#include "KlavoraEditor/core/foundation/Sha256.h"
#include "KlavoraEditor/core/model/DecodingError.h"
#include "KlavoraEditor/persistence/package/ProjectFormat.h"
#include "KlavoraEditor/persistence/store/Base64.h"
#include "KlavoraEditor/persistence/store/RevisionIssue.h"
#include "KlavoraEditor/persistence/store/ShotCatalogIssue.h"

#include <algorithm>

namespace klavora::editor {

namespace {

const nlohmann::json* find(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

const nlohmann::json& required(const nlohmann::json& object, const char* key) {
    const auto* value = find(object, key);
    if (!value) throw DecodingError(key, "required key is missing");
    return *value;
}

std::map<std::string, SourceStamp> stampsFromJson(const nlohmann::json& value, const char* key) {
    if (!value.is_object()) throw DecodingError(key, "expected an object");
    std::map<std::string, SourceStamp> out;
    for (const auto& [name, stamp] : value.items()) {
        try {
            out.emplace(name, SourceStamp::fromJson(stamp));
        } catch (const DecodingError& error) {
            throw error.prefixed(name).prefixed(key);
        }
    }
    return out;
}

nlohmann::json stampsToJson(const std::map<std::string, SourceStamp>& stamps) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [name, stamp] : stamps) out[name] = stamp.toJson();
    return out;
}

std::size_t codePoints(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

bool isValidEntryId(const std::string& id) {
    if (id.empty() || codePoints(id) > 200 || id.front() == '.') return false;
    if (id.find("..") != std::string::npos) return false;
    return std::none_of(id.begin(), id.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F;
    });
}

const nlohmann::json* origin(const nlohmann::json& entry, const char* kind, const char* key) {
    return EditSourceSnapshot::entrySource(entry, kind, key);
}

bool isValidEntry(const nlohmann::json& entry) {
    const auto* name = find(entry, "name");
    const auto* type = find(entry, "type");
    if (!name || !name->is_string() || !type || !type->is_string()) return false;
    const auto* source = find(entry, "source");
    if (!source || !source->is_object() || source->size() != 1) return false;
    return origin(entry, "external", "absolutePath") || origin(entry, "project", "relativePath");
}

bool isValidFolderTree(const nlohmann::json& folders) {
    std::map<std::string, std::optional<std::string>> parents;
    for (const auto& folder : folders) {
        const auto* id = find(folder, "id");
        if (!id || !id->is_string() || id->get<std::string>().empty()) return false;
        std::optional<std::string> parent;
        if (const auto* p = find(folder, "parentFolderId")) {
            if (!p->is_string()) return false;
            parent = p->get<std::string>();
        }
        if (!parents.emplace(id->get<std::string>(), parent).second) return false;
    }
    for (const auto& [id, parent] : parents) {
        std::set<std::string> seen{id};
        auto next = parent;
        while (next) {
            auto found = parents.find(*next);
            if (found == parents.end() || !seen.insert(*next).second) return false;
            next = found->second;
        }
    }
    return true;
}

template <typename Visit>
void forEachEffect(const nlohmann::json& project, Visit visit) {
    const auto* timelines = find(project, "timelines");
    if (!timelines || !timelines->is_array()) return;
    for (const auto& timeline : *timelines) {
        const auto* tracks = find(timeline, "tracks");
        if (!tracks || !tracks->is_array()) continue;
        for (const auto& track : *tracks) {
            const auto* clips = find(track, "clips");
            if (!clips || !clips->is_array()) continue;
            for (const auto& clip : *clips) {
                const auto* effects = find(clip, "effects");
                if (!effects || !effects->is_array()) continue;
                for (const auto& effect : *effects) visit(effect);
            }
        }
    }
}

std::vector<std::pair<std::string, std::string>> mediaFiles(const nlohmann::json& library) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto* entries = find(library, "entries");
    if (!entries || !entries->is_array()) return out;
    for (const auto& entry : *entries) {
        const auto* id = find(entry, "id");
        const auto* path = origin(entry, "external", "absolutePath");
        if (id && id->is_string() && path && !path->get<std::string>().empty() && path->get<std::string>()[0] == '/')
            out.emplace_back(id->get<std::string>(), path->get<std::string>());
    }
    return out;
}

// True when the file's stamp now differs from the stored one (or is skipped as unavailable).
bool differs(const std::optional<SourceStamp>& stored, const std::string& path, bool ignoringUnavailable,
             bool& skipped) {
    auto current = SourceStamp::of(path);
    skipped = current.kind != SourceStamp::Kind::regular && ignoringUnavailable;
    return !skipped && (!stored || !(*stored == current));
}

}  // namespace

nlohmann::json EditSourceSnapshot::toJson() const {
    nlohmann::json out = {{"version", version},
                          {"project", project},
                          {"library", library},
                          {"generationLog", Base64::encode(generationLog)},
                          {"mediaStamps", stampsToJson(mediaStamps)},
                          {"lookStamps", stampsToJson(lookStamps)}};
    if (shotCatalog) out["shotCatalog"] = *shotCatalog;
    return out;
}

EditSourceSnapshot EditSourceSnapshot::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) throw DecodingError("", "expected a source snapshot object");
    EditSourceSnapshot snapshot;
    const auto& version = required(value, "version");
    if (!version.is_number_integer()) throw DecodingError("version", "expected an integer");
    snapshot.version = version.get<std::int64_t>();
    snapshot.project = required(value, "project");
    if (!snapshot.project.is_object()) throw DecodingError("project", "expected an object");
    snapshot.library = required(value, "library");
    if (!snapshot.library.is_object()) throw DecodingError("library", "expected an object");
    const auto& log = required(value, "generationLog");
    if (!log.is_string()) throw DecodingError("generationLog", "expected a Base64 string");
    auto bytes = Base64::decode(log.get<std::string>());
    if (!bytes) throw DecodingError("generationLog", "expected a Base64 string");
    snapshot.generationLog = std::move(*bytes);
    snapshot.mediaStamps = stampsFromJson(required(value, "mediaStamps"), "mediaStamps");
    snapshot.lookStamps = stampsFromJson(required(value, "lookStamps"), "lookStamps");
    if (const auto* shots = find(value, "shotCatalog")) {
        if (!shots->is_object()) throw DecodingError("shotCatalog", "expected an object");
        snapshot.shotCatalog = *shots;
    }
    return snapshot;
}

std::string EditSourceSnapshot::canonicalData(const CancellationToken& cancellation) const {
    cancellation.check();
    auto refuse = [] { throw RevisionIssue(kInvalidReferences); };
    if (version != 1) refuse();
    if (!isValidLibrary(library)) refuse();
    auto libraryVersion = library["version"].get<std::int64_t>();
    if (libraryVersion != 1 && libraryVersion != 2) refuse();
    std::set<std::string> entryIds;
    for (const auto& entry : library["entries"]) entryIds.insert(entry["id"].get<std::string>());
    std::set<std::string> stampIds;
    for (const auto& [id, stamp] : mediaStamps) stampIds.insert(id);
    if (entryIds != stampIds) refuse();
    auto looks = referencedLookPaths();
    std::set<std::string> lookKeys;
    for (const auto& [path, stamp] : lookStamps) lookKeys.insert(path);
    if (lookKeys != looks) refuse();
    if (std::any_of(looks.begin(), looks.end(), [](const std::string& path) { return path.front() != '/'; })) refuse();
    for (const auto& entry : library["entries"]) {
        const auto* path = origin(entry, "external", "absolutePath");
        if (!path || path->get<std::string>().empty() || path->get<std::string>()[0] != '/') refuse();
    }
    if (shotCatalog) validateShotCatalog(*shotCatalog);
    auto decoded = ProjectFormat::decode(CanonicalJsonWriter::write(project));
    if (decoded.activeTimelineId || decoded.openTimelineIds || decoded.viewStates) throw RevisionIssue(kInvalidMetadata);
    if (!JsonReader::read(generationLog).is_object()) throw RevisionIssue(kInvalidMetadata);
    cancellation.check();
    auto bytes = CanonicalJsonWriter::write(toJson());
    cancellation.check();
    if (bytes.size() > kCanonicalLimit) throw RevisionIssue(kTooLarge);
    return bytes;
}

std::string EditSourceSnapshot::digest(const CancellationToken& cancellation) const {
    return Sha256::hex(canonicalData(cancellation));
}

std::set<std::string> EditSourceSnapshot::referencedLookPaths() const {
    std::set<std::string> paths;
    forEachEffect(project, [&](const nlohmann::json& effect) {
        const auto* type = find(effect, "type");
        if (!type || *type != "grade.lut") return;
        const auto* params = find(effect, "params");
        const auto* path = params ? find(*params, "path") : nullptr;
        const auto* text = path ? find(*path, "string") : nullptr;
        if (text && text->is_string() && !text->get<std::string>().empty()) paths.insert(text->get<std::string>());
    });
    return paths;
}

std::vector<std::string> EditSourceSnapshot::changedSourceFiles(bool ignoringUnavailable,
                                                                const CancellationToken& cancellation) const {
    std::vector<std::string> changed;
    bool skipped = false;
    for (const auto& [id, path] : mediaFiles(library)) {
        cancellation.check();
        auto stored = mediaStamps.find(id);
        auto storedStamp = stored == mediaStamps.end() ? std::nullopt : std::optional<SourceStamp>(stored->second);
        if (differs(storedStamp, path, ignoringUnavailable, skipped)) changed.push_back(id);
    }
    for (const auto& [path, stamp] : lookStamps) {
        cancellation.check();
        if (differs(stamp, path, ignoringUnavailable, skipped)) changed.push_back("look:" + path);
    }
    std::sort(changed.begin(), changed.end());
    return changed;
}

std::vector<std::string> EditSourceSnapshot::timelineIds() const {
    std::vector<std::string> ids;
    const auto* timelines = find(project, "timelines");
    if (!timelines || !timelines->is_array()) return ids;
    for (const auto& timeline : *timelines)
        if (const auto* id = find(timeline, "id"); id && id->is_string()) ids.push_back(id->get<std::string>());
    return ids;
}

const nlohmann::json* EditSourceSnapshot::entrySource(const nlohmann::json& entry, const char* kind, const char* key) {
    const auto* source = find(entry, "source");
    if (!source) return nullptr;
    const auto* which = find(*source, kind);
    if (!which) return nullptr;
    const auto* value = find(*which, key);
    return value && value->is_string() ? value : nullptr;
}

bool EditSourceSnapshot::isValidLibrary(const nlohmann::json& library) {
    const auto* version = find(library, "version");
    const auto* entries = find(library, "entries");
    if (!version || !version->is_number_integer() || !entries || !entries->is_array()) return false;
    std::set<std::string> ids;
    for (const auto& entry : *entries) {
        const auto* id = find(entry, "id");
        if (!id || !id->is_string() || !isValidEntryId(id->get<std::string>())) return false;
        if (!ids.insert(id->get<std::string>()).second || !isValidEntry(entry)) return false;
    }
    const auto* folders = find(library, "folders");
    if (!folders) return true;
    return folders->is_array() && isValidFolderTree(*folders);
}

void EditSourceSnapshot::validateShotCatalog(const nlohmann::json& catalog) {
    static constexpr const char* kUnsupported = "These shot notes need a compatible editor or exceed the supported size.";
    const auto* version = find(catalog, "version");
    const auto* shots = find(catalog, "shots");
    const auto* sources = find(catalog, "sources");
    if (!version || *version != 1) throw ShotCatalogIssue(kUnsupported);
    if (shots && (!shots->is_array() || shots->size() > 512)) throw ShotCatalogIssue(kUnsupported);
    if (sources && (!sources->is_object() || sources->size() > 2048)) throw ShotCatalogIssue(kUnsupported);
    if (sources) {
        for (const auto& [takeId, source] : sources->items())
            if (takeId.empty() || !source.is_object()) throw ShotCatalogIssue("The saved take sources are invalid.");
    }
    if (shots) {
        for (const auto& shot : *shots)
            if (!shot.is_object()) throw ShotCatalogIssue("The shot notes contain an invalid name, clip link or take.");
    }
}

}  // namespace klavora::editor
