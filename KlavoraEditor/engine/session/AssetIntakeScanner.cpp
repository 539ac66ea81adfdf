#include "KlavoraEditor/engine/session/AssetIntakeScanner.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace klavora::editor {

namespace {

struct DirectoryIdentity {
    int64_t device = 0;
    uint64_t node = 0;
    auto operator<=>(const DirectoryIdentity&) const = default;
};

struct ScanState {
    int64_t remaining = AssetIntakeScanner::kEntryBudget;
    MediaIntakePlan plan;
    std::set<DirectoryIdentity> visited;
};

std::optional<DirectoryIdentity> directoryIdentity(const std::filesystem::path& url) {
    struct stat st {};
    if (::stat(url.c_str(), &st) != 0) return std::nullopt;
    return DirectoryIdentity{static_cast<int64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string lastComponent(const std::filesystem::path& url) {
    auto name = url.filename().string();
    if (name.empty()) name = url.parent_path().filename().string();
    return name;
}

std::string displayName(const std::filesystem::path& url) {
    std::filesystem::path name(lastComponent(url));
    return name.has_extension() ? name.stem().string() : name.string();
}

// Natural order: runs of digits compare by value, everything else case-insensitively.
int naturalCompare(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[j]);
        if (std::isdigit(ca) && std::isdigit(cb)) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            std::size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            const std::size_t la = ei - si, lb = ej - sj;
            if (la != lb) return la < lb ? -1 : 1;
            if (int c = a.compare(si, la, b, sj, lb); c != 0) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const int la = std::tolower(ca), lb = std::tolower(cb);
        if (la != lb) return la < lb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

void addFile(ScanState& state, const std::filesystem::path& url, MediaKind kind, MediaIntakePlan::Destination where) {
    state.plan.files.push_back({url, kind, displayName(url), std::move(where)});
}

void scanFolder(const std::filesystem::path& url, MediaIntakePlan::Destination destination, int64_t depth,
                ScanState& state) {
    if (state.remaining < 1) {
        state.plan.truncated = true;
        return;
    }
    if (auto identity = directoryIdentity(url)) {
        if (!state.visited.insert(*identity).second) return;  // a cycle, or reached before
    }
    auto listing = AssetIntakeScanner::listDirectory(url, state.remaining + 1);
    if (!listing) {
        state.plan.truncated = true;
        return;
    }
    const std::size_t index = state.plan.folders.size();
    state.plan.folders.push_back({lastComponent(url), std::move(destination)});
    AssetIntakeScanner::sortByFileName(*listing);
    for (const auto& entry : *listing) {
        if (state.remaining < 1) {
            state.plan.truncated = true;
            return;
        }
        --state.remaining;
        std::error_code ec;
        const auto status = std::filesystem::symlink_status(entry, ec);
        if (!ec && std::filesystem::is_symlink(status)) {
            ++state.plan.skippedLinks;  // never followed: it may lead anywhere
            continue;
        }
        if (!ec && std::filesystem::is_directory(status)) {
            if (depth + 1 > AssetIntakeScanner::kMaxFolderDepth) {
                state.plan.truncated = true;
                continue;
            }
            scanFolder(entry, MediaIntakePlan::ScannedFolder{index}, depth + 1, state);
            continue;
        }
        if (auto kind = mediaKindOfFile(entry)) addFile(state, entry, *kind, MediaIntakePlan::ScannedFolder{index});
    }
}

} // namespace

std::optional<MediaKind> mediaKindByExtension(const std::string& extension) {
    static const std::map<std::string, MediaKind> table = [] {
        std::map<std::string, MediaKind> kinds;
        for (const char* e : {"mov", "mp4", "m4v"}) kinds[e] = MediaKind::video;
        for (const char* e : {"mp3", "wav", "aac", "m4a", "aiff", "aif", "aifc", "flac", "caf"}) kinds[e] = MediaKind::audio;
        for (const char* e : {"png", "jpg", "jpeg", "tiff", "heic", "webp"}) kinds[e] = MediaKind::image;
        return kinds;
    }();
    auto it = table.find(extension);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

std::optional<MediaKind> mediaKindOfFile(const std::filesystem::path& file) {
    std::filesystem::path name(lastComponent(file));
    std::string extension = name.extension().string();
    if (extension.empty()) return std::nullopt;
    return mediaKindByExtension(lowered(extension.substr(1)));
}

namespace AssetIntakeScanner {

std::optional<std::vector<std::filesystem::path>> listDirectory(const std::filesystem::path& folder, int64_t limit) {
    std::vector<std::filesystem::path> entries;
    if (limit < 1) return entries;
    entries.reserve(static_cast<std::size_t>(std::min<int64_t>(limit, 1024)));
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    if (ec) return std::nullopt;
    for (; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        const auto name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        entries.push_back(it->path());
        if (static_cast<int64_t>(entries.size()) >= limit) break;
    }
    if (ec) return std::nullopt;
    return entries;
}

void sortByFileName(std::vector<std::filesystem::path>& urls) {
    std::stable_sort(urls.begin(), urls.end(), [](const std::filesystem::path& a, const std::filesystem::path& b) {
        return naturalCompare(lastComponent(a), lastComponent(b)) < 0;
    });
}

MediaIntakePlan scan(const std::vector<Root>& roots) {
    ScanState state;
    for (const Root& root : roots) {
        if (state.remaining < 1) {
            state.plan.truncated = true;
            break;
        }
        --state.remaining;
        const MediaIntakePlan::Destination where = MediaIntakePlan::LibraryFolder{root.parentFolderId};
        std::error_code ec;
        if (std::filesystem::is_directory(root.url, ec) && !ec) {
            scanFolder(root.url, where, 0, state);
            continue;
        }
        if (auto kind = mediaKindOfFile(root.url)) {
            addFile(state, root.url, *kind, where);
        } else {
            state.plan.rejectedUnsupportedNames.push_back(lastComponent(root.url));
        }
    }
    return std::move(state.plan);
}

} // namespace AssetIntakeScanner

} // namespace klavora::editor
