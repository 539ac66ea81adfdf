#include "KlavoraEditor/agent/tools/AgentLibraryCommands.h"

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/router/AgentMutationDelta.h"
#include "KlavoraEditor/agent/tools/AgentLibraryFolderPaths.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>
#include <map>
#include <set>
#include <variant>

namespace klavora::editor::AgentLibraryCommands {
namespace {

using Json = nlohmann::json;
namespace paths = AgentLibraryFolderPaths;

struct Address {
    LibraryItemKind kind = LibraryItemKind::asset;
    std::string id;
    std::string path;  // the text that named a folder
};

struct MoveOrder {
    std::vector<Address> items;
    std::optional<std::string> into;
};

struct RenameOrder {
    Address item;
    std::string name;
};

struct Partition {
    std::set<std::string> assets, timelines, folders;
};

Partition partition(const std::vector<Address>& addresses) {
    Partition out;
    for (const auto& address : addresses) {
        auto& set = address.kind == LibraryItemKind::asset      ? out.assets
                    : address.kind == LibraryItemKind::timeline ? out.timelines
                                                                : out.folders;
        set.insert(address.id);
    }
    return out;
}

Address resolveAddress(const EditorSession& session, const std::string& text, const std::string& label) {
    if (session.mediaAssetsById().count(text)) return {LibraryItemKind::asset, text, {}};
    for (const auto& timeline : session.timelines)
        if (timeline.id == text) return {LibraryItemKind::timeline, text, {}};
    try {
        if (auto folder = paths::resolveFolderPath(session, text)) return {LibraryItemKind::folder, *folder, text};
    } catch (const ToolRefusal&) {
        // a text that is no folder path names no folder either
    }
    throw ToolRefusal(label + ": '" + text + "' names no asset, timeline, or folder. The library's folders: " +
                      paths::folderListing(session));
}

std::vector<Json> organizeEntries(const ToolArgs& arguments, const std::string& key) {
    auto it = arguments.find(key);
    if (it == arguments.end()) return {};
    if (!it->is_array() || it->empty()) throw ToolRefusal("media_organize." + key + " takes an array with at least one entry.");
    std::vector<Json> entries;
    for (std::size_t i = 0; i < it->size(); ++i) {
        if (!(*it)[i].is_object()) throw ToolRefusal(key + "[" + std::to_string(i) + "] takes an object.");
        entries.push_back((*it)[i]);
    }
    return entries;
}

// Whether `inner`, as folded segments, is `outer` or lies inside it.
bool startsWith(const std::vector<std::string>& inner, const std::vector<std::string>& outer) {
    return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

void refuseFolderIntoItself(const EditorSession& session, const MoveOrder& order) {
    const auto destination = paths::foldedFolderSegments(*order.into);
    for (const auto& item : order.items) {
        if (item.kind != LibraryItemKind::folder) continue;
        const auto current = paths::folderPath(session, item.id).value_or(item.path);
        if (startsWith(destination, paths::foldedFolderSegments(current)))
            throw ToolRefusal("Folder '" + item.path + "' cannot go inside itself or one of its own subfolders.");
    }
}

std::vector<MoveOrder> readMoves(const EditorSession& session, const ToolArgs& arguments) {
    std::vector<MoveOrder> orders;
    const auto entries = organizeEntries(arguments, "moves");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string label = "moves[" + std::to_string(i) + "]";
        rejectUnknownToolArguments(entries[i], {"into", "items"}, label);
        const auto items = toolArgumentStringArray("items", entries[i], label + ".items");
        if (items.empty()) throw ToolRefusal(label + " needs items: the asset ids, timeline ids, or folder paths to move.");
        MoveOrder order;
        for (const auto& item : items) order.items.push_back(resolveAddress(session, item, label));
        order.into = toolArgumentOptionalString("into", entries[i]);
        if (order.into) refuseFolderIntoItself(session, order);
        orders.push_back(std::move(order));
    }
    return orders;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::vector<RenameOrder> readRenames(const EditorSession& session, const ToolArgs& arguments) {
    std::vector<RenameOrder> orders;
    const auto entries = organizeEntries(arguments, "renames");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string label = "renames[" + std::to_string(i) + "]";
        rejectUnknownToolArguments(entries[i], {"item", "name"}, label);
        auto item = entries[i].find("item");
        if (item == entries[i].end() || !item->is_string()) throw ToolRefusal("item is required.", RefusalKind::invalidValue);
        auto name = entries[i].find("name");
        if (name == entries[i].end() || !name->is_string()) throw ToolRefusal("name is required.", RefusalKind::invalidValue);
        RenameOrder order{resolveAddress(session, item->get<std::string>(), label), name->get<std::string>()};
        if (order.item.kind == LibraryItemKind::folder &&
            (order.name.empty() || trimmed(order.name) != order.name || order.name.find('/') != std::string::npos))
            throw ToolRefusal(label + ": a folder name is one segment: not empty, no '/', and no spaces at either end.");
        orders.push_back(std::move(order));
    }
    return orders;
}

std::string folded(const std::string& name) {
    std::string out = name;
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Refuses when the call would leave two folders of one name (ignoring case) side by side; clashes
// the call does not cause stay accepted.
void refuseSiblingFolderClash(const EditorSession& session, const std::vector<std::string>& creates,
                              const std::vector<MoveOrder>& moves, const std::vector<RenameOrder>& renames,
                              const std::set<std::string>& deletedFolders) {
    // A parent: "" the top, "id:<id>" a folder that exists, "pending:<path>" one the call makes.
    std::map<std::string, std::string> parents, names;
    std::set<std::string> touched;
    const auto folders = session.libraryFolders();
    for (const auto& folder : folders) {
        parents[folder.id] = folder.parentFolderId ? "id:" + *folder.parentFolderId : "";
        names[folder.id] = folder.name;
    }
    auto joined = [](const std::vector<std::string>& segments, std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += (i ? "/" : "") + segments[i];
        return out;
    };
    for (const auto& move : moves) {
        std::string parent;
        if (move.into) {
            auto found = paths::resolveFolderPath(session, *move.into);
            const auto segments = paths::foldedFolderSegments(*move.into);
            parent = found ? "id:" + *found : "pending:" + joined(segments, segments.size());
        }
        for (const auto& item : move.items)
            if (item.kind == LibraryItemKind::folder) {
                parents[item.id] = parent;
                touched.insert(item.id);
            }
    }
    for (const auto& rename : renames)
        if (rename.item.kind == LibraryItemKind::folder) {
            names[rename.item.id] = rename.name;
            touched.insert(rename.item.id);
        }
    struct Pending {
        std::string key, parent, name;
    };
    std::vector<Pending> pending;
    std::set<std::string> listed;
    for (const auto& path : creates) {
        const auto segments = paths::folderPathSegments(path);
        const auto foldedSegments = paths::foldedFolderSegments(path);
        std::string parent;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (parent.rfind("pending:", 0) != 0)
                if (auto found = paths::resolveFolderPath(session, joined(segments, i + 1))) {
                    parent = "id:" + *found;
                    continue;
                }
            const std::string key = "pending:" + joined(foldedSegments, i + 1);
            if (listed.insert(key).second) {
                pending.push_back({key, parent, segments[i]});
                touched.insert(key);
            }
            parent = key;
        }
    }
    if (touched.empty()) return;
    std::set<std::string> gone;
    if (!deletedFolders.empty())
        gone = EditorSession::folderTreeCollect(deletedFolders, EditorSession::folderTreeIndex(folders).children);
    std::map<std::pair<std::string, std::string>, std::string> occupancy;
    auto occupy = [&](const std::string& parent, const std::string& name, const std::string& holder) {
        auto [it, fresh] = occupancy.try_emplace({parent, folded(name)}, holder);
        if (!fresh && (touched.count(it->second) || touched.count(holder)))
            throw ToolRefusal("This call would leave two folders named '" + name + "' side by side. Choose a name not already in use there.");
        it->second = holder;
    };
    for (const auto& folder : folders)
        if (!gone.count(folder.id)) occupy(parents[folder.id], names[folder.id], folder.id);
    for (const auto& entry : pending) occupy(entry.parent, entry.name, entry.key);
}

std::size_t clipCount(const EditorSession& session) {
    std::size_t count = 0;
    for (const auto& timeline : session.timelines)
        for (const auto& track : timeline.tracks) count += track.clips.size();
    return count;
}

}  // namespace

ToolReply organizeLibrary(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router) {
    rejectUnknownToolArguments(arguments, {"createFolders", "moves", "renames", "deletes"}, "media_organize");
    const auto creates = toolArgumentStringArray("createFolders", arguments, "media_organize.createFolders");
    const auto moves = readMoves(session, arguments);
    const auto renames = readRenames(session, arguments);
    std::vector<Address> deletes;
    for (const auto& text : toolArgumentStringArray("deletes", arguments, "media_organize.deletes"))
        deletes.push_back(resolveAddress(session, text, "deletes"));
    if (creates.empty() && moves.empty() && renames.empty() && deletes.empty())
        throw ToolRefusal("media_organize has nothing to do. Send createFolders, moves, renames, or deletes.");

    const Partition doomed = partition(deletes);
    if (doomed.timelines.size() >= session.timelines.size()) throw ToolRefusal("Keep at least one timeline in the project.");
    for (const auto& path : creates) paths::resolveFolderPath(session, path);
    for (const auto& move : moves)
        if (move.into) paths::resolveFolderPath(session, *move.into);
    for (const auto& folderId : doomed.folders) {
        const auto deleted = paths::foldedFolderSegments(paths::folderPath(session, folderId).value_or(""));
        for (const auto& move : moves)
            if (move.into && startsWith(paths::foldedFolderSegments(*move.into), deleted))
                throw ToolRefusal("Nothing can move into '" + *move.into + "': the same call deletes that folder.");
    }
    refuseSiblingFolderClash(session, creates, moves, renames, doomed.folders);

    const auto before = AgentMutationDelta::footprints(session);
    const std::string activeBefore = session.activeTimelineId;
    std::vector<std::string> created;
    std::int64_t moved = 0;
    std::size_t clipsRemoved = 0;
    router.performAgentEdit(session, "Organize Library", [&] {
        for (const auto& path : creates) {
            auto made = paths::ensureFolderPath(session, path).second;
            created.insert(created.end(), made.begin(), made.end());
        }
        for (const auto& move : moves) {
            std::optional<std::string> destination;
            if (move.into) {
                auto [id, made] = paths::ensureFolderPath(session, *move.into);
                destination = id;
                created.insert(created.end(), made.begin(), made.end());
            }
            const Partition items = partition(move.items);
            if (!items.assets.empty()) session.moveLibraryItems(items.assets, destination, LibraryItemKind::asset, "Move to Folder");
            if (!items.timelines.empty())
                session.moveLibraryItems(items.timelines, destination, LibraryItemKind::timeline, "Move to Folder");
            std::set<std::string> folders;
            const auto index = EditorSession::folderTreeIndex(session.libraryFolders());
            for (const auto& id : items.folders)
                if (EditorSession::canMoveFolder(id, index, destination)) folders.insert(id);
            if (!folders.empty()) session.moveLibraryItems(folders, destination, LibraryItemKind::folder, "Move Folder");
            moved += static_cast<std::int64_t>(move.items.size());
        }
        for (const auto& rename : renames) {
            if (rename.item.kind == LibraryItemKind::asset) {
                session.renameLibraryAsset(rename.item.id, rename.name);
            } else if (rename.item.kind == LibraryItemKind::folder) {
                session.renameFolder(rename.item.id, rename.name);
            } else {
                const auto name = trimmed(rename.name);
                const auto timeline = std::find_if(session.timelines.begin(), session.timelines.end(),
                                                   [&](const Timeline& t) { return t.id == rename.item.id; });
                if (!name.empty() && timeline != session.timelines.end() && timeline->name != name)
                    session.renameTimeline(rename.item.id, name);
            }
        }
        const auto clipsBefore = clipCount(session);
        if (!doomed.assets.empty()) session.deleteMediaAssets(doomed.assets);
        if (!doomed.folders.empty()) session.deleteFolders(doomed.folders);
        clipsRemoved = clipsBefore - clipCount(session);
        for (const auto& id : doomed.timelines) session.deleteTimeline(id);
    });

    Json reply = Json::object();
    if (!created.empty()) reply["createdFolders"] = created;
    if (moved > 0) reply["moved"] = moved;
    if (!renames.empty()) reply["renamed"] = renames.size();
    Json deleted = Json::object();
    if (!doomed.assets.empty()) deleted["assets"] = doomed.assets.size();
    if (!doomed.folders.empty()) deleted["folders"] = doomed.folders.size();
    if (!doomed.timelines.empty()) deleted["timelines"] = doomed.timelines.size();
    if (!deleted.empty()) reply["deleted"] = deleted;
    if (clipsRemoved > 0) reply["clipsRemoved"] = clipsRemoved;
    if (!doomed.timelines.empty()) {
        std::size_t nested = 0;
        for (const auto& timeline : session.timelines)
            for (const auto& track : timeline.tracks)
                for (const auto& clip : track.clips) nested += doomed.timelines.count(clip.mediaRef);
        if (nested > 0)
            reply["warnings"] = {std::to_string(nested) + " nested clip(s) point at a deleted timeline and now render black."};
    }
    if (session.activeTimelineId != activeBefore) {
        reply["notes"] = {"The active timeline is a different one now. Re-read timeline_read."};
        return ToolReply::json(reply);
    }
    return AgentMutationDelta::describe(router, session, before, {}, reply, {});
}

void addTools(AgentToolTable& table) {
    table.addSynchronous(ToolWireName::mediaOrganize,
                         [](ToolCall& call) { return organizeLibrary(call.session, call.arguments, call.router); });
}

}  // namespace klavora::editor::AgentLibraryCommands
