#include "KlavoraEditor/agent/looktools/AgentColorCommands.h"

#include "KlavoraEditor/agent/catalogue/StrictToolArguments.h"
#include "KlavoraEditor/agent/looktools/grade/ColorGradeDraft.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/router/AgentMutationDelta.h"
#include "KlavoraEditor/core/effects/GradeEdits.h"
#include "KlavoraEditor/core/effects/LUTReader.h"
#include "KlavoraEditor/engine/session/ClipGroups.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "platform/folders/folders.h"

#include <algorithm>
#include <set>

namespace klavora::editor::AgentColorCommands {
namespace {

using Json = nlohmann::json;

struct ColorGradeFrame {
    std::vector<std::string> clipIds;
    std::optional<bool> reset;
    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"clipIds", "reset"};
        return keys;
    }
    static ColorGradeFrame decode(const StrictObject& o) {
        return {o.required<std::vector<std::string>>("clipIds"), o.optional<bool>("reset")};
    }
};

std::set<std::string> withFlatKeys(std::set<std::string> keys) {
    keys.insert(flatGradeKeys().begin(), flatGradeKeys().end());
    return keys;
}

// One clip's grade: a pasted grade replaces it, otherwise the request merges into the clip's own grade
// (or a cleared one on reset). A switched-off grade type stays off through a merge.
void applyGradeToClip(std::vector<Effect>& effects, const std::optional<GradeRequest>& paste, bool reset,
                      const GradeRequest& request) {
    std::set<std::string> switchedOff;
    if (!paste && !reset)
        for (const auto& effect : effects)
            if (isGradeEffect(effect) && !effect.enabled) switchedOff.insert(effect.type);
    if (paste || reset) removeGradeEffects(effects);
    applyGradeRequest(effects, paste ? *paste : request);
    GradeEdits::setEffectsEnabled(effects, switchedOff, false);
}

std::string expandedHome(const std::string& path) {
    if (!path.empty() && path.front() == '~' && (path.size() == 1 || path[1] == '/'))
        if (auto home = platform::folders::home()) return *home + path.substr(1);
    return path;
}

}  // namespace

std::string resolveGradeLUTPath(const std::string& path, bool recipeMode, const EditorSession& session,
                                const std::filesystem::path& applicationSupport) {
    if (recipeMode) {
        std::error_code ec;
        const auto resolved = std::filesystem::weakly_canonical(expandedHome(path), ec);
        const auto store = std::filesystem::weakly_canonical(applicationSupport / "KlavoraEditor" / "luts", ec);
        const std::string prefix = store.string() + "/";
        if (ec || resolved.string().rfind(prefix, 0) != 0 || !LUTReader::table(resolved.string()))
            throw ToolRefusal("Prepare this LUT with library_manage prepare_look first, then pass its storedPath. A recipe "
                              "never imports files.");
        return resolved.string();
    }
    try {
        return LUTReader::importToLibrary(path, session.projectId.get(), applicationSupport).string();
    } catch (const LUTReadError& error) {
        throw ToolRefusal(error.what());
    }
}

ToolReply colorGrade(EditorSession& session, const ToolArgs& sent, AgentCommandRouter& router,
                     const std::filesystem::path& applicationSupport, bool recipeMode) {
    ToolArgs arguments = sent;
    std::optional<Json> pasted;
    if (auto color = arguments.find("color"); color != arguments.end()) {
        if (!color->is_object()) throw ToolRefusal("color_grade.color takes a whole grade object, the shape timeline_read reports.");
        pasted = *color;
        arguments.erase(color);
    }
    if (auto lut = arguments.find("lut"); lut != arguments.end() && !lut->is_object())
        throw ToolRefusal("color_grade.lut takes an object: {path, mix}.");
    const GradeRequest request = parseGradeRequest(arguments, "color_grade");
    auto accepted = withFlatKeys(gradeKeys());
    accepted.insert({"clipIds", "reset"});
    rejectStrayGradeKeys(arguments, accepted, {"adjustments", "clipIds", "curves", "hueCurves", "lut", "reset", "wheels"},
                         "color_grade");
    Json frameArguments = Json::object();
    for (const char* key : {"clipIds", "reset"})
        if (arguments.contains(key)) frameArguments[key] = arguments[key];
    const auto frame = decodeStrictToolArguments<ColorGradeFrame>(frameArguments, "color_grade");
    const bool reset = frame.reset.value_or(false);
    if (frame.clipIds.empty()) throw ToolRefusal("color_grade.clipIds is empty; name at least one clip.");
    std::optional<GradeRequest> pastedRequest;
    if (!pasted) {
        if (request.empty() && !reset)
            throw ToolRefusal("color_grade has nothing to change. Send adjustments, wheels, curves, hueCurves, lut, color, or reset.");
    } else {
        if (!request.empty() || reset)
            throw ToolRefusal("color_grade.color replaces the whole grade, so send it without reset or any other grade field.");
        rejectStrayGradeKeys(*pasted, withFlatKeys(gradeKeys()), gradeKeys(), "color_grade.color");
        pastedRequest = parseGradeRequest(*pasted, "color_grade.color");
        if (pastedRequest->empty()) throw ToolRefusal("color_grade.color holds no grade fields, so there is nothing to paste.");
        if (pastedRequest->lut && !pastedRequest->lut->path)
            throw ToolRefusal("color_grade.color.lut needs a path: a pasted grade brings its own LUT file.");
    }
    for (const auto& id : frame.clipIds) {
        const Clip* clip = session.findClip(id);
        if (!session.clipLocation(id) || !clip)
            throw ToolRefusal("No clip " + id + " on the active timeline. timeline_read lists its clips.", RefusalKind::notFound);
        if (clip->mediaType != MediaKind::video && clip->mediaType != MediaKind::image)
            throw ToolRefusal("color_grade grades video and image clips, and " + id + " is " +
                              std::string(mediaKindString(clip->mediaType)) + ".");
    }
    GradeRequest merged = request;
    if (request.lut && !request.lut->path) {
        if (reset)
            throw ToolRefusal("color_grade.lut: reset clears the current LUT, so a mix alone has nothing to re-blend. Send a path too.");
        for (const auto& id : frame.clipIds) {
            const Clip* clip = session.findClip(id);
            const bool hasLUT = clip->effects && std::any_of(clip->effects->begin(), clip->effects->end(),
                                                             [](const Effect& e) { return e.type == "grade.lut"; });
            if (!hasLUT) throw ToolRefusal("Clip " + id + " has no LUT to re-blend yet; send color_grade.lut with a path.");
        }
    }
    if (request.lut && request.lut->path)
        merged.lut->path = resolveGradeLUTPath(*request.lut->path, recipeMode, session, applicationSupport);
    if (pastedRequest && pastedRequest->lut && pastedRequest->lut->path)
        pastedRequest->lut->path = resolveGradeLUTPath(*pastedRequest->lut->path, recipeMode, session, applicationSupport);

    const auto before = AgentMutationDelta::footprints(session);
    const std::string action = "Grade " + countedNoun(static_cast<std::int64_t>(frame.clipIds.size()), "Clip");
    router.performAgentEdit(session, action, [&] {
        GradeEdits::commitGradeEdit(session, frame.clipIds, action,
                                    [&](std::vector<Effect>& effects) { applyGradeToClip(effects, pastedRequest, reset, merged); });
    });
    const std::set<std::string> touched(frame.clipIds.begin(), frame.clipIds.end());
    return AgentMutationDelta::describe(router, session, before, touched, Json::object(), {});
}

}  // namespace klavora::editor::AgentColorCommands
