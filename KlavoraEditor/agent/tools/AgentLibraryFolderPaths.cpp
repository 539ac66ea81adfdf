#include "KlavoraEditor/agent/tools/AgentLibraryFolderPaths.h"

#include "KlavoraEditor/agent/catalogue/ToolReply.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace klavora::editor::AgentLibraryFolderPaths {
namespace {

std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmedHorizontal(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<std::string> childFolderNamed(const EditorSession& session, const std::string& segment,
                                            const std::optional<std::string>& parent, const std::string& path) {
    std::vector<LibraryFolder> candidates;
    for (const auto& folder : session.libraryFolders())
        if (folder.parentFolderId == parent && lower(folder.name) == lower(segment)) candidates.push_back(folder);
    if (candidates.empty()) return std::nullopt;
    if (candidates.size() == 1) return candidates.front().id;
    for (const auto& candidate : candidates)
        if (candidate.name == segment) return candidate.id;
    throw ToolRefusal("'" + path + "' could mean " + std::to_string(candidates.size()) + " folders, all named '" + segment +
                      "'. Rename one of them first.");
}

}  // namespace

std::vector<std::string> folderPathSegments(const std::string& path) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    bool blank = false;
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const std::string piece = path.substr(start, end - start);
        if (!piece.empty()) {
            const auto trimmed = trimmedHorizontal(piece);
            if (trimmed.empty()) blank = true;
            segments.push_back(trimmed);
        }
        start = end + 1;
    }
    if (segments.empty() || blank)
        throw ToolRefusal("'" + path + "' is not a folder path. Join folder names with '/', as in 'Library/Interviews'.");
    return segments;
}

std::vector<std::string> foldedFolderSegments(const std::string& path) {
    auto segments = folderPathSegments(path);
    for (auto& segment : segments) segment = lower(segment);
    return segments;
}

std::optional<std::string> resolveFolderPath(const EditorSession& session, const std::string& path) {
    std::optional<std::string> current;
    for (const auto& segment : folderPathSegments(path)) {
        current = childFolderNamed(session, segment, current, path);
        if (!current) return std::nullopt;
    }
    return current;
}

std::string requireFolderPath(const EditorSession& session, const std::string& path) {
    if (auto id = resolveFolderPath(session, path)) return *id;
    throw ToolRefusal("No folder at '" + path + "'. The library's folders: " + folderListing(session));
}

std::pair<std::string, std::vector<std::string>> ensureFolderPath(EditorSession& session, const std::string& path) {
    const auto segments = folderPathSegments(path);
    std::optional<std::string> current;
    std::string walked;
    std::vector<std::string> created;
    for (const auto& segment : segments) {
        walked += (walked.empty() ? "" : "/") + segment;
        if (auto found = childFolderNamed(session, segment, current, path)) {
            current = found;
            continue;
        }
        current = session.createFolder(segment, current);
        created.push_back(walked);
    }
    return {*current, created};
}

std::optional<std::string> folderPath(const EditorSession& session, const std::optional<std::string>& folderId) {
    if (!folderId) return std::nullopt;
    const auto folders = session.libraryFolders();
    std::map<std::string, LibraryFolder> byId;
    for (const auto& folder : folders) byId[folder.id] = folder;
    if (!byId.count(*folderId)) return std::nullopt;
    std::vector<std::string> names;
    std::set<std::string> seen;
    std::optional<std::string> at = folderId;
    while (at && byId.count(*at) && seen.insert(*at).second) {
        names.push_back(byId[*at].name);
        at = byId[*at].parentFolderId;
    }
    std::string out;
    for (auto it = names.rbegin(); it != names.rend(); ++it) out += (out.empty() ? "" : "/") + *it;
    return out;
}

std::vector<std::string> libraryFolderPaths(const EditorSession& session) {
    std::vector<std::string> paths;
    for (const auto& folder : session.libraryFolders())
        if (auto path = folderPath(session, folder.id)) paths.push_back(*path);
    std::stable_sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
    return paths;
}

std::string folderListing(const EditorSession& session) {
    const auto paths = libraryFolderPaths(session);
    if (paths.empty()) return "(none yet)";
    std::string out;
    for (const auto& path : paths) out += (out.empty() ? "" : ", ") + path;
    return out;
}

}  // namespace klavora::editor::AgentLibraryFolderPaths
