// media_list: the library as its manifest stores it, filtered, with its folders and timelines; and the
// registration of the media tools.

#include "KlavoraEditor/agent/mediatools/MediaTools.h"

#include "KlavoraEditor/agent/mediatools/MediaToolPayloads.h"
#include "KlavoraEditor/agent/router/AgentToolTable.h"
#include "KlavoraEditor/engine/mediaservices/MediaDecode.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/SessionBackgroundWork.h"

namespace klavora::editor {

namespace {

constexpr std::size_t kListLimit = 200;

const nlohmann::json& entriesOf(const EditorSession& session) {
    static const nlohmann::json none = nlohmann::json::array();
    if (!session.mediaManifest || !session.mediaManifest->is_object()) return none;
    auto entries = session.mediaManifest->find("entries");
    return entries != session.mediaManifest->end() && entries->is_array() ? *entries : none;
}

std::optional<std::string> stringField(const nlohmann::json& entry, const char* key) {
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<double> numberField(const nlohmann::json& entry, const char* key) {
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

std::optional<std::int64_t> wholeField(const nlohmann::json& entry, const char* key) {
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_number_integer()) return std::nullopt;
    return found->get<std::int64_t>();
}

bool isPendingEntry(const nlohmann::json& entry) {
    auto status = stringField(entry, "generationStatus");
    return status && *status != "none";
}

}  // namespace

MediaListFilter parseMediaListArguments(const ToolArgs& arguments, const EditorSession& session) {
    static const std::set<std::string> accepted{"ids", "folder", "pending"};
    rejectUnknownToolArguments(arguments, accepted, "media_list");
    MediaListFilter filter;
    for (auto& id : toolArgumentStringArray("ids", arguments, "media_list.ids")) filter.ids.insert(std::move(id));
    if (auto pending = arguments.find("pending"); pending != arguments.end())
        filter.pending = (pending->is_boolean() && pending->get<bool>()) ||
                         (pending->is_number() && pending->get<double>() != 0);
    if (auto folder = toolArgumentOptionalString("folder", arguments)) {
        const std::string id = resolveFolderPath(*folder, session);
        const auto index = EditorSession::folderTreeIndex(session.libraryFolders());
        filter.folders = EditorSession::folderTreeCollect({id}, index.children);
    }
    return filter;
}

nlohmann::json mediaListEntry(const nlohmann::json& entry, const EditorSession& session) {
    nlohmann::json summary{{"id", stringField(entry, "id").value_or("")},
                           {"name", stringField(entry, "name").value_or("")},
                           {"type", stringField(entry, "type").value_or("")}};
    if (auto duration = numberField(entry, "duration"); duration && *duration > 0) summary["durationSeconds"] = *duration;
    auto width = wholeField(entry, "sourceWidth");
    auto height = wholeField(entry, "sourceHeight");
    if (width && height) {
        summary["width"] = *width;
        summary["height"] = *height;
    }
    if (auto fps = numberField(entry, "sourceFPS")) summary["fps"] = *fps;
    if (summary["type"] == "video" && entry.value("hasAudio", nlohmann::json(false)) == true) summary["hasAudio"] = true;
    if (auto folder = folderPath(stringField(entry, "folderId"), session)) summary["folder"] = *folder;
    if (isPendingEntry(entry)) summary["generationStatus"] = *stringField(entry, "generationStatus");
    std::optional<std::string> prompt;
    if (auto input = entry.find("generationInput"); input != entry.end() && input->is_object())
        prompt = stringField(*input, "prompt");
    if (auto shortened = shortenedPrompt(prompt)) summary["prompt"] = *shortened;
    return summary;
}

ToolReply mediaListReply(const EditorSession& session, const MediaListFilter& filter) {
    nlohmann::json assets = nlohmann::json::array();
    std::size_t matched = 0;
    for (const auto& entry : entriesOf(session)) {
        if (!entry.is_object()) continue;
        const auto id = stringField(entry, "id");
        if (!filter.ids.empty() && (!id || !filter.ids.count(*id))) continue;
        if (filter.pending && !isPendingEntry(entry)) continue;
        if (filter.folders) {
            auto folder = stringField(entry, "folderId");
            if (!folder || !filter.folders->count(*folder)) continue;
        }
        ++matched;
        if (assets.size() < kListLimit) assets.push_back(mediaListEntry(entry, session));
    }
    nlohmann::json reply{{"assets", assets}};
    if (matched > assets.size()) {
        reply["totalAssets"] = matched;
        reply["truncated"] = true;
        reply["note"] = "Showing " + std::to_string(assets.size()) + " of " + std::to_string(matched) +
                        " matching assets. Narrow the read with ids, folder, or pending to reach the rest.";
    }
    if (filter.ids.empty() && !filter.pending && !filter.folders) {
        const auto paths = allFolderPaths(session);
        if (!paths.empty()) reply["folders"] = paths;
        reply["timelines"] = timelineSummaries(session, true);
    }
    auto text = encodeToolReplyText(reply);
    if (!text) throw ToolRefusal("media_list could not encode the library.");
    return ToolReply::text(std::move(*text));
}

void addMediaTools(AgentToolTable& table, std::shared_ptr<const MediaReadBackend> backend) {
    table.addSynchronous(ToolWireName::mediaList, [](ToolCall& call) {
        return mediaListReply(call.session, parseMediaListArguments(call.arguments, call.session));
    });
    table.add(ToolWireName::mediaView, [backend](ToolCall& call, ToolOutcome outcome) {
        const auto request = makeMediaInspectionRequest(call.arguments, call.session, call.router);
        auto plan = std::make_shared<MediaViewPlan>(planMediaView(request, call.session, backend));
        auto post = mainThreadPoster(call.session);
        MediaDecode::decodeQueue().submit([plan, post, outcome = std::move(outcome)]() mutable {
            plan->background();
            post([plan, outcome = std::move(outcome)] {
                std::optional<ToolReply> reply;
                std::exception_ptr error;
                try {
                    reply = plan->finish();
                } catch (...) {
                    error = std::current_exception();
                }
                outcome(std::move(reply), error);
            });
        });
    });
}

}  // namespace klavora::editor
