#include "KlavoraEditor/persistence/store/ProjectListFile.h"

#include "KlavoraEditor/core/foundation/CanonicalJsonWriter.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/core/foundation/JsonReader.h"
#include "KlavoraEditor/core/foundation/Uuid.h"
#include "KlavoraEditor/persistence/package/PackageFiles.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"
#include "platform/fs/fs.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace klavora::editor {

namespace {

constexpr std::string_view kLogCategory = "package";

std::optional<std::vector<ProjectListing>> decodeListings(const nlohmann::json& array) {
    if (!array.is_array()) return std::nullopt;
    std::vector<ProjectListing> out;
    out.reserve(array.size());
    for (const auto& element : array) {
        auto listing = ProjectListing::fromJson(element);
        if (!listing) return std::nullopt;
        out.push_back(std::move(*listing));
    }
    return out;
}

// Bytes of the file at `file`, or why they could not be had.
ProjectListFile::Read::Kind readBytes(const std::filesystem::path& file, std::string& bytes) {
    auto opened = PackageFiles::openRegularFile(file);
    if (opened.kind == RegularFileOpen::Kind::missing) return ProjectListFile::Read::Kind::missing;
    if (opened.kind != RegularFileOpen::Kind::opened) return ProjectListFile::Read::Kind::unreadable;
    auto read = PackageFiles::readBounded(opened.file, ProjectListFile::kReadLimit);
    if (read.kind != BoundedRead::Kind::data) return ProjectListFile::Read::Kind::unreadable;
    bytes = std::move(read.bytes);
    return ProjectListFile::Read::Kind::loaded;
}

}  // namespace

std::optional<ProjectListFile::Contents> ProjectListFile::decode(std::string_view bytes) {
    nlohmann::json value;
    if (!JsonReader::tryRead(bytes, value, static_cast<std::size_t>(kReadLimit))) return std::nullopt;
    Contents contents;
    if (value.is_array()) {
        auto entries = decodeListings(value);
        if (!entries) return std::nullopt;
        contents.entries = std::move(*entries);
        return contents;
    }
    if (!value.is_object()) return std::nullopt;
    auto projects = value.find("projects");
    if (projects == value.end()) return std::nullopt;
    auto entries = decodeListings(*projects);
    if (!entries) return std::nullopt;
    contents.entries = std::move(*entries);
    auto merged = value.find("earlierListMergedAt");
    if (merged != value.end() && !merged->is_null()) {
        if (!merged->is_number()) return std::nullopt;
        contents.earlierListMergedAt = merged->get<double>();
    }
    return contents;
}

std::optional<std::string> ProjectListFile::encode(const std::vector<ProjectListing>& entries,
                                                   const std::optional<double>& earlierListMergedAt) {
    if (entries.size() > kMaxEntries) return std::nullopt;
    nlohmann::json object = nlohmann::json::object();
    nlohmann::json projects = nlohmann::json::array();
    for (const auto& entry : entries) projects.push_back(entry.toJson());
    object["projects"] = std::move(projects);
    if (earlierListMergedAt) object["earlierListMergedAt"] = *earlierListMergedAt;
    try {
        auto bytes = CanonicalJsonWriter::write(object);
        if (static_cast<std::int64_t>(bytes.size()) > kReadLimit) return std::nullopt;
        return bytes;
    } catch (const JsonEncodingError&) {
        return std::nullopt;
    }
}

ProjectListFile::Read ProjectListFile::read(const Path& file) {
    Read result;
    std::string bytes;
    result.kind = readBytes(file, bytes);
    if (result.kind != Read::Kind::loaded) return result;
    auto contents = decode(bytes);
    if (!contents) {
        result.kind = Read::Kind::unreadable;
        return result;
    }
    result.contents = std::move(*contents);
    return result;
}

ProjectListFile::LoadedList ProjectListFile::readListFile(const Path& file) {
    LoadedList loaded;
    auto read = ProjectListFile::read(file);
    if (read.kind == Read::Kind::unreadable) {
        loaded.quarantineFailed = !quarantine(file);
        return loaded;
    }
    loaded.entries = std::move(read.contents.entries);
    loaded.earlierListMergedAt = read.contents.earlierListMergedAt;
    return loaded;
}

ProjectListFile::LoadedList ProjectListFile::readStoredList(const Path& file, double now) {
    auto loaded = readListFile(file);
    if (file.filename() != kFileName) return loaded;
    auto earlier = readEarlierList(file);
    if (!earlier) return loaded;
    auto [merged, changed] = mergeEarlierList(std::move(loaded.entries), *earlier, loaded.earlierListMergedAt);
    loaded.needsSave = changed || !loaded.earlierListMergedAt;
    loaded.entries = trimToFit(merged);
    loaded.mergeBound = loaded.earlierListMergedAt;
    loaded.mergedEarlierList = std::move(*earlier);
    loaded.earlierListMergedAt = now;
    return loaded;
}

std::optional<std::vector<ProjectListing>> ProjectListFile::readEarlierList(const Path& file) {
    std::string bytes;
    auto kind = readBytes(file.parent_path() / kEarlierFileName, bytes);
    if (kind == Read::Kind::missing) return std::nullopt;
    if (kind == Read::Kind::unreadable) {
        EditorLog::error(kLogCategory, "recent projects: project-registry.json cannot be read; left as it is");
        return std::nullopt;
    }
    auto contents = decode(bytes);
    if (!contents) {
        EditorLog::error(kLogCategory, "recent projects: project-registry.json does not decode; left as it is");
        return std::nullopt;
    }
    return std::move(contents->entries);
}

bool ProjectListFile::quarantine(const Path& file) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
    auto name = "registry-unreadable-" + std::to_string(seconds) + "-" + Uuid::randomString().substr(0, 8) + ".json";
    try {
        platform::fs::rename_noreplace(file, file.parent_path() / name);
        EditorLog::warning(kLogCategory, "recent projects: unreadable list moved aside as " + name);
        return true;
    } catch (const std::system_error&) {
        return PackageFiles::fileStatus(file).kind == FileStatus::Kind::missing;
    }
}

bool ProjectListFile::write(const Path& file, const std::vector<ProjectListing>& entries,
                            const std::optional<double>& earlierListMergedAt) {
    auto bytes = encode(entries, earlierListMergedAt);
    if (!bytes) return false;
    try {
        platform::fs::atomic_write(file, *bytes, 0600);
        return true;
    } catch (const std::system_error&) {
    }
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    try {
        platform::fs::atomic_write(file, *bytes, 0600);
        return true;
    } catch (const std::system_error& error) {
        EditorLog::error(kLogCategory, std::string("recent projects: cannot write the list: ") + error.what());
        return false;
    }
}

std::vector<ProjectListing> ProjectListFile::trimToFit(const std::vector<ProjectListing>& entries,
                                                       std::int64_t byteBudget, std::size_t countBudget) {
    if (byteBudget < 2 || countBudget < 1) return {};
    std::vector<ProjectListing> sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(), [](const ProjectListing& a, const ProjectListing& b) {
        if (a.lastOpenedDate != b.lastOpenedDate) return a.lastOpenedDate > b.lastOpenedDate;
        return a.id < b.id;
    });
    // The array's length grows with every element, so the longest prefix within the budget is
    // found by adding element lengths: "[" + elements joined by "," + "]".
    std::size_t limit = std::min(countBudget, sorted.size());
    std::int64_t length = 2;
    std::size_t fits = 0;
    for (; fits < limit; ++fits) {
        std::int64_t element = 0;
        try {
            element = static_cast<std::int64_t>(CanonicalJsonWriter::write(sorted[fits].toJson()).size());
        } catch (const JsonEncodingError&) {
            break;
        }
        std::int64_t next = length + element + (fits > 0 ? 1 : 0);
        if (next > byteBudget) break;
        length = next;
    }
    if (fits == entries.size()) return entries;
    sorted.resize(fits);
    return sorted;
}

std::pair<std::vector<ProjectListing>, bool> ProjectListFile::mergeEarlierList(
    std::vector<ProjectListing> current, const std::vector<ProjectListing>& earlier, const std::optional<double>& bound) {
    bool changed = false;
    for (const auto& listing : earlier) {
        auto url = standardized(listing.url);
        auto match = std::find_if(current.begin(), current.end(),
                                  [&](const ProjectListing& c) { return c.id == listing.id; });
        if (match == current.end())
            match = std::find_if(current.begin(), current.end(),
                                 [&](const ProjectListing& c) { return isSameProject(c.url, url); });
        if (match != current.end()) {
            if (listing.lastOpenedDate > match->lastOpenedDate) {
                match->lastOpenedDate = listing.lastOpenedDate;
                match->url = listing.url;
                changed = true;
            }
            if (listing.createdDate < match->createdDate) {
                match->createdDate = listing.createdDate;
                changed = true;
            }
        } else if (!bound || listing.lastOpenedDate > *bound) {
            current.push_back(listing);
            changed = true;
        }
    }
    return {std::move(current), changed};
}

bool ProjectListFile::isSameProject(const Path& a, const Path& b) {
    return ProjectPackageStore::isSamePackage(a, b);
}

ProjectListFile::Path ProjectListFile::standardized(const Path& path) {
    auto out = path.lexically_normal();
    if (!out.has_filename() && out.has_parent_path() && out != out.root_path()) out = out.parent_path();
    return out;
}

}  // namespace klavora::editor
