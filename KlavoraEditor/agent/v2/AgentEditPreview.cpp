// inspect edit_preview: the same actions as edit_apply rendered into a "before" and a "candidate"
// movie of one frame range without changing the project, polled with status (optionally with
// sampled still pairs of both movies), cancelled, discarded, or applied through edit_apply's
// previewId.

#include "KlavoraEditor/agent/catalogue/StrictToolArguments.h"
#include "KlavoraEditor/agent/v2/AgentEditV2.h"
#include "KlavoraEditor/engine/mediaservices/MediaReadBackend.h"
#include "KlavoraEditor/engine/mediaservices/RasterEncoder.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/store/Base64.h"
#include "KlavoraEditor/persistence/store/EditPreviewStore.h"

#include <map>
#include <set>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

const char* kPreviewNote =
    "720p SDR previews. Sampled images do not prove motion or audio. Play the files to review. Apply the identical "
    "actions with edit_apply.previewId; a changed project or source refuses apply.";

const std::map<std::string, std::set<std::string>>& acceptedKeys() {
    static const std::map<std::string, std::set<std::string>> keys = {
        {"start", {"action", "actions", "startFrame", "endFrame"}},
        {"status", {"action", "id", "frames"}},
        {"cancel", {"action", "id"}},
        {"discard", {"action", "id"}}};
    return keys;
}

// One still of a preview movie at `seconds`, at most 512 by 512, as JPEG.
std::string previewStill(const std::filesystem::path& movie, double seconds, const MediaReadBackend& media) {
    auto tracks = media.assets->load(movie.string())->tracks(platform::media::MediaType::video);
    if (tracks.empty()) throw ToolRefusal("The preview movie " + movie.filename().string() + " has no picture.");
    TrackPictures pictures(tracks.front(), media.frames(), 512, 512);
    auto picture = pictures.pictureAt(seconds);
    if (!picture) throw ToolRefusal("The preview movie " + movie.filename().string() + " shows nothing at that frame.");
    auto jpeg = RasterEncoder::jpegData(*picture, 0.7);
    if (!jpeg) throw ToolRefusal("Preview frame encoding failed.");
    return *jpeg;
}

// Three pairs of stills spread over the range, each a label block and a JPEG block.
std::vector<ToolReplyBlock> stillPairs(const EditPreviewEntry& entry, const MediaReadBackend& media) {
    const std::int64_t length = std::max<std::int64_t>(1, entry.endFrame - entry.startFrame);
    const auto fps = std::max<std::int64_t>(1, entry.plan.timeline.fps);
    std::vector<ToolReplyBlock> blocks;
    for (int sample = 0; sample < 3; ++sample) {
        const auto offset = std::min(length - 1, static_cast<std::int64_t>((sample + 0.5) * static_cast<double>(length) / 3));
        for (const char* label : {"before", "candidate"}) {
            const auto jpeg = previewStill(entry.directory / (std::string(label) + ".mp4"),
                                           static_cast<double>(offset) / static_cast<double>(fps), media);
            blocks.push_back(ToolReplyBlock::makeText(std::string(label) + ", source frame " +
                                                      std::to_string(entry.startFrame + offset)));
            blocks.push_back(ToolReplyBlock::makeImage(Base64::encode(jpeg), "image/jpeg"));
        }
    }
    return blocks;
}

}  // namespace

ToolReply AgentEditV2::editPreview(const ToolArgs& parameters, std::optional<Json> context) {
    auto* session = router_->currentSession();
    if (!session) return rejectedReply("no_project", noProjectMessage);
    if (context) validateContext(&*context, *session, true);
    const Json contextNow = contextObject(*session);
    if (!router_->acceptsCommands()) throw ToolRefusal("The editor is shutting down.");
    const std::string action = toolArgumentString("action", parameters);
    auto keys = acceptedKeys().find(action);
    if (keys == acceptedKeys().end()) throw ToolRefusal("Use edit_preview start, status, cancel or discard.");
    rejectUnknownToolArguments(parameters, keys->second, "edit_preview");

    auto& store = *previews.store;
    const auto previewSession = session->previewSession();
    std::shared_ptr<EditPreviewEntry> entry;
    if (action == "start") {
        auto actions = parameters.find("actions");
        const auto startFrame = toolArgumentOptionalInt("startFrame", parameters, "edit_preview.startFrame");
        const auto endFrame = toolArgumentOptionalInt("endFrame", parameters, "edit_preview.endFrame");
        if (actions == parameters.end() || !actions->is_array() ||
            !std::all_of(actions->begin(), actions->end(), [](const Json& a) { return a.is_object(); }) || !startFrame ||
            !endFrame)
            throw ToolRefusal("start needs actions, startFrame and endFrame.");
        entry = store.start(previewSession, std::vector<Json>(actions->begin(), actions->end()), *startFrame, *endFrame);
    } else {
        entry = store.lookup(toolArgumentString("id", parameters), *previewSession);
        if (action == "cancel") store.cancel(entry->id, EditPreviewStore::kCancelledMessage);
        if (action == "discard") store.discard(entry->id);
    }
    bool frames = false;
    if (auto flag = parameters.find("frames"); flag != parameters.end()) {
        if (!isToolBooleanValue(*flag)) throw ToolRefusal("edit_preview.frames takes true or false.");
        frames = flag->get<bool>();
    }

    const bool discarded = action == "discard";
    const bool ready = entry->state() == EditPreviewEntry::State::ready && !discarded;
    Json preview = {{"id", entry->id},
                    {"state", discarded ? "discarded" : EditPreviewEntry::stateName(entry->state())},
                    {"progress", entry->progress()},
                    {"startFrame", entry->startFrame},
                    {"endFrame", entry->endFrame},
                    {"sourceRevision", entry->revision},
                    {"warnings", entry->warnings()},
                    {"note", kPreviewNote},
                    {"stale", !EditPreviewStore::isCurrent(*previewSession, *entry)}};
    if (entry->message()) preview["message"] = *entry->message();
    if (ready) {
        preview["beforePath"] = (entry->directory / "before.mp4").string();
        preview["candidatePath"] = (entry->directory / "candidate.mp4").string();
    }
    // "completed" as every inspect reply says it: the tool's output schema admits no other word.
    ToolReply reply = ToolReply::text(
        compactJson({{"apiVersion", 2}, {"status", "completed"}, {"data", std::move(preview)}, {"context", contextNow}}));
    if (frames && ready) {
        if (!previews.media) throw ToolRefusal("Preview stills cannot be read in this editor.");
        for (auto& block : stillPairs(*entry, *previews.media)) reply.content.push_back(std::move(block));
    }
    return reply;
}

}  // namespace klavora::editor
