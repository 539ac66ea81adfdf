#include "KlavoraEditor/agent/tools/AgentProjectSettingsCommands.h"

#include "KlavoraEditor/agent/catalogue/StrictToolArguments.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

namespace klavora::editor::AgentProjectSettingsCommands {
namespace {

struct Record {
    CanvasSettingsInput input;
    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"fps", "width", "height", "aspectRatio", "quality"};
        return keys;
    }
    static Record decode(const StrictObject& object) {
        return {{object.optional<std::int64_t>("fps"), object.optional<std::int64_t>("width"), object.optional<std::int64_t>("height"),
                 object.optional<std::string>("aspectRatio"), object.optional<std::string>("quality")}};
    }
};

std::optional<CanvasResolution> qualityNamed(const std::string& text) {
    if (text == "720p") return CanvasResolution::hd720;
    if (text == "1080p") return CanvasResolution::fullHD;
    if (text == "1440p" || text == "2K") return CanvasResolution::twoK;
    if (text == "4K") return CanvasResolution::fourK;
    return std::nullopt;
}

std::string sizeText(std::int64_t width, std::int64_t height) { return std::to_string(width) + "x" + std::to_string(height); }

bool holdsStyledCaptions(const Timeline& timeline) {
    for (const auto& track : timeline.tracks)
        for (const auto& clip : track.clips)
            if (clip.captionGroupId && clip.textStyle && clip.textStyle->captionStyleId) return true;
    return false;
}

}  // namespace

bool hasCanvasSettings(const ToolArgs& arguments) {
    return arguments.contains("fps") || arguments.contains("aspectRatio") || arguments.contains("quality");
}

CheckedCanvasSettings checkCanvasSettings(const ToolArgs& arguments) {
    const auto input = decodeStrictToolArguments<Record>(arguments, "project_configure").input;
    if (!input.fps && !input.width && !input.height && !input.aspectRatio && !input.quality)
        throw ToolRefusal("project_configure has nothing to change. Send fps, width with height, aspectRatio, or quality.");
    if (input.aspectRatio && (input.width || input.height))
        throw ToolRefusal("project_configure: send aspectRatio or width and height, not both; the two can disagree.");
    if (input.fps && (*input.fps < 1 || *input.fps > 120))
        throw ToolRefusal("project_configure.fps is " + std::to_string(*input.fps) + "; it takes 1 to 120.");
    CheckedCanvasSettings checked{input, std::nullopt, std::nullopt};
    if (input.aspectRatio) {
        checked.aspectPreset = CanvasShapes::fromLabel(*input.aspectRatio);
        if (!checked.aspectPreset)
            throw ToolRefusal("project_configure.aspectRatio '" + *input.aspectRatio + "' is not one of: 16:9, 9:16, 1:1, 4:5, 4:3, 2.39:1.");
    }
    if (input.quality) {
        checked.qualityPreset = qualityNamed(*input.quality);
        if (!checked.qualityPreset)
            throw ToolRefusal("project_configure.quality '" + *input.quality + "' is not one of: 720p, 1080p, 1440p, 4K.");
    }
    return checked;
}

ToolReply applyCanvasSettings(EditorSession& session, const CheckedCanvasSettings& settings) {
    const Timeline& active = session.activeTimeline();
    const std::int64_t fps0 = active.fps, width0 = active.width, height0 = active.height;
    const auto& input = settings.input;
    const std::int64_t fps = input.fps.value_or(fps0);
    std::int64_t width = input.width.value_or(width0);
    std::int64_t height = input.height.value_or(height0);
    if (settings.aspectPreset) {
        auto [w, h] = CanvasShapes::referenceSize(*settings.aspectPreset);
        width = w;
        height = h;
        if (settings.qualityPreset) std::tie(width, height) = scaledCanvasSize(width, height, *settings.qualityPreset);
    } else if (settings.qualityPreset) {
        std::tie(width, height) = scaledCanvasSize(width0, height0, *settings.qualityPreset);
    }
    if (width < 1 || width > 16384 || height < 1 || height > 16384)
        throw ToolRefusal("The canvas would be " + sizeText(width, height) + "; width and height each take 1 to 16384 pixels.");
    const std::string timelineId = active.id;
    if (!session.applyProjectSettings(fps, width, height, "Agent: Edit Project Settings"))
        throw ToolRefusal("At " + std::to_string(fps) +
                          " fps some clips would land past the last frame a timeline supports. Move the latest clips earlier, then change fps.");
    if (input.width || input.height || input.aspectRatio || input.quality) session.agentSizedTimelineIds.insert(timelineId);
    nlohmann::json changed = nlohmann::json::array();
    if (fps != fps0) changed.push_back("fps");
    if (width != width0 || height != height0) changed.push_back("resolution");
    nlohmann::json reply{{"fps", fps}, {"resolution", sizeText(width, height)}, {"changed", changed}};
    if (fps != fps0)
        reply["note"] = "Every clip's frames were rescaled to " + std::to_string(fps) + " fps. Re-read timeline_read before the next frame-based edit.";
    else if (changed.empty())
        reply["note"] = "Nothing changed; the project already had these settings.";
    if (width * height0 != height * width0 && holdsStyledCaptions(session.activeTimeline()))
        reply["captionsNote"] =
            "Styled captions keep the phrasing and size they were made for, which suited the previous frame shape. To rebuild them for this one, run captions_generate with replace true and style set to the group's captionStyleId (one undo step), then reapply custom styling with text_edit. To resize them without re-phrasing, run text_edit with captionGroupId and style.";
    return ToolReply::json(reply);
}

void addTools(AgentToolTable& table) {
    table.addSynchronous(ToolWireName::projectConfigure, [](ToolCall& call) {
        const auto settings = checkCanvasSettings(call.arguments);
        std::optional<ToolReply> reply;
        call.router.performAgentEdit(call.session, "Edit Project Settings", [&] { reply = applyCanvasSettings(call.session, settings); });
        return *reply;
    });
}

}  // namespace klavora::editor::AgentProjectSettingsCommands
