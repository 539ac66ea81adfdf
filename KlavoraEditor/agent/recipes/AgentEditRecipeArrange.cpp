#include "KlavoraEditor/agent/recipes/AgentEditRecipeArrange.h"

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
// Qt's keyword macro comes in through the router header and would swallow CanvasLayouts::slots.
#undef slots
#include "KlavoraEditor/agent/tools/AgentClipCommands.h"
#include "KlavoraEditor/agent/tools/AgentLayoutCommands.h"
#include "KlavoraEditor/agent/tools/AgentToolKit.h"
#include "KlavoraEditor/core/model/PlacementAsset.h"
#include "KlavoraEditor/engine/canvas/CanvasLayouts.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/LibraryAsset.h"

#include <algorithm>
#include <map>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

struct MediaSlot {
    std::size_t position;
    SlotSpec spec;
    std::string mediaRef;
};

bool overlaps(const SlotRect& a, const SlotRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace

bool lowerMixedArrange(const Json& parameters, EditorSession& working, AgentCommandRouter& router) {
    auto slots = parameters.find("slots");
    auto layoutName = parameters.find("layout");
    if (slots == parameters.end() || !slots->is_array() || layoutName == parameters.end() || !layoutName->is_string())
        return false;
    const auto layout = canvasLayoutNamed(*layoutName);
    if (!layout) return false;
    std::map<std::string, SlotSpec> specs;
    for (const auto& spec : CanvasLayouts::slots(*layout)) specs[spec.id] = spec;

    std::vector<MediaSlot> media;
    std::vector<SlotSpec> reframed;
    for (std::size_t i = 0; i < slots->size(); ++i) {
        const Json& slot = (*slots)[i];
        if (!slot.is_object() || slot.contains("clipIds") == slot.contains("mediaRef")) return false;
        if (!slot.contains("slot") || !slot["slot"].is_string()) return false;
        std::string id = slot["slot"];
        if (auto alias = slotAliases().find(id); alias != slotAliases().end()) id = alias->second;
        auto spec = specs.find(id);
        if (spec == specs.end()) return false;
        if (slot.contains("mediaRef")) {
            if (!slot["mediaRef"].is_string()) return false;
            media.push_back({i, spec->second, slot["mediaRef"]});
        } else {
            reframed.push_back(spec->second);
        }
    }
    if (media.empty() || reframed.empty()) return false;

    for (const auto& m : media)
        for (const auto& c : reframed)
            if (c.z >= m.spec.z && overlaps(m.spec.rect, c.rect))
                throw ToolRefusal("arrange puts new media on a new track above the timeline, and slot '" + m.spec.id +
                                  "' draws under '" + c.id + "'. Place that media with place_batch first, then arrange "
                                  "every slot with clipIds; track order decides what draws on top.");
    const std::int64_t start = toolArgumentInt("startFrame", parameters, "arrange.startFrame").value_or(0);
    if (start < 0) throw ToolRefusal("arrange.startFrame is " + std::to_string(start) + "; frames start at 0.");
    const auto end = toolArgumentInt("endFrame", parameters, "arrange.endFrame");
    if (!end || *end <= start)
        throw ToolRefusal("Placing new clips needs an endFrame after startFrame: the clips fill [startFrame, endFrame).");
    const std::int64_t span = *end - start;

    std::stable_sort(media.begin(), media.end(), [](const MediaSlot& a, const MediaSlot& b) { return a.spec.z < b.spec.z; });
    std::map<std::size_t, std::string> placed;
    for (const auto& slot : media) {
        const std::string label = "slots[" + std::to_string(slot.position) + "]";
        const auto asset = router.resolveMediaAsset(slot.mediaRef, working, "Media asset");
        if (asset->type != MediaKind::video && asset->type != MediaKind::image)
            throw ToolRefusal("Slot '" + slot.spec.id + "' takes a video or image asset, and " + slot.mediaRef + " is " +
                              std::string(mediaKindString(asset->type)) + ".");
        const auto sourceFrames = framesForSeconds(static_cast<double>(working.activeTimeline().fps), asset->durationSeconds);
        if (asset->type != MediaKind::image && sourceFrames > 0 && sourceFrames < span)
            throw ToolRefusal(label + ": endFrame - startFrame asks for " + std::to_string(span) +
                                  " frames, and the source holds only " + std::to_string(sourceFrames) + ".",
                              RefusalKind::sourceTooShort);
        AgentToolKit::checkClipFrameLimit(span, label, "endFrame - startFrame");
        std::vector<std::string> created;
        const ToolReply reply = AgentClipCommands::placeClips(
            working, {{"entries", {{{"mediaRef", slot.mediaRef}, {"startFrame", start}, {"endFrame", *end}}}}}, router,
            [&](const std::vector<std::string>& ids) { created = ids; });
        if (reply.isError) throw ToolRefusal(reply.firstText(), reply.refusal);
        auto picture = std::find_if(created.begin(), created.end(), [&](const std::string& id) {
            auto clip = working.clip(id);
            return clip && clip->mediaType != MediaKind::audio;
        });
        if (picture == created.end()) throw ToolRefusal("Slot '" + slot.spec.id + "': the media could not be placed.");
        placed[slot.position] = *picture;
    }

    Json arranged = parameters;
    arranged.erase("startFrame");
    arranged.erase("endFrame");
    for (auto& [position, clipId] : placed) {
        Json& slot = arranged["slots"][position];
        slot.erase("mediaRef");
        slot["clipIds"] = Json::array({clipId});
    }
    const std::size_t notesBefore = router.planningNotes.size();
    const ToolReply reply = AgentLayoutCommands::canvasArrange(working, arranged, router);
    if (reply.isError) throw ToolRefusal(reply.firstText(), reply.refusal);
    // The placement order above already settled what draws on top.
    auto& notes = router.planningNotes;
    notes.erase(std::remove_if(notes.begin() + static_cast<std::ptrdiff_t>(notesBefore), notes.end(),
                               [](const std::string& note) { return note.rfind("The existing track order decides", 0) == 0; }),
                notes.end());
    return true;
}

}  // namespace klavora::editor
