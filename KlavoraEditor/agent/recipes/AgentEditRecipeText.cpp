#include "KlavoraEditor/agent/recipes/AgentEditRecipeText.h"

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/agent/recipes/AgentEditRecipePlace.h"
#include "KlavoraEditor/agent/recipes/AgentEditRecipeTrim.h"
#include "KlavoraEditor/agent/tools/AgentTitleCommands.h"
#include "KlavoraEditor/core/text/TextLook.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <cmath>
#include <set>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kTitleTextLimit = 10000;
constexpr std::int64_t kTimelineEnd = 100000000;

// The look's size: a number, or a string that reads whole as one; finite either way.
double lookSize(const Json& value) {
    std::optional<double> size;
    if (value.is_number()) {
        size = value.get<double>();
    } else if (value.is_string()) {
        const std::string text = value;
        char* end = nullptr;
        const double parsed = std::strtod(text.c_str(), &end);
        if (!text.empty() && end == text.c_str() + text.size()) size = parsed;
    }
    if (!size || !std::isfinite(*size)) throw ToolRefusal("size takes a finite number.", RefusalKind::invalidValue);
    return *size;
}

}  // namespace

std::vector<std::string> runTitleAction(const Json& action, EditorSession& working, AgentCommandRouter& router,
                                        const AgentShortIdentifiers::ResultNames& names) {
    rejectUnknownToolArguments(action, {"kind", "as", "text", "trackId", "atFrame", "durationFrames", "look", "motion"},
                               "title");
    const std::string text = toolArgumentString("text", action);
    if (text.empty() || text.size() > kTitleTextLimit) throw ToolRefusal("A title needs 1 to 10000 UTF-8 bytes of text.");
    const std::int64_t atFrame = toolArgumentRequiredInt("atFrame", action);
    const std::int64_t durationFrames = toolArgumentRequiredInt("durationFrames", action);
    if (atFrame < 0 || durationFrames < 1 || durationFrames > kTimelineEnd || atFrame > kTimelineEnd - durationFrames)
        throw ToolRefusal("The title range is outside the supported timeline.");
    Json entry = {{"content", text}, {"startFrame", atFrame}, {"endFrame", atFrame + durationFrames}};
    if (auto trackIndex = resolveTrackIndex(action, working, names)) entry["trackIndex"] = *trackIndex;
    if (auto look = action.find("look"); look != action.end()) {
        if (!look->is_object()) throw ToolRefusal("look needs an object.");
        rejectUnknownToolArguments(*look, {"font", "size", "color", "alignment"}, "look");
        static const std::vector<std::pair<const char*, const char*>> lookKeys = {
            {"font", "fontName"}, {"size", "fontSize"}, {"color", "color"}, {"alignment", "alignment"}};
        for (const auto& [key, entryKey] : lookKeys) {
            if (!look->contains(key)) continue;
            entry[entryKey] = std::string(key) == "size" ? Json(lookSize((*look)[key])) : Json(toolArgumentString(key, *look));
        }
    }
    if (action.contains("motion")) entry["animation"] = toolArgumentString("motion", action);

    std::vector<std::string> created;
    const ToolReply reply = AgentTitleCommands::addTitles(working, {{"entries", {entry}}}, router,
                                                          [&](const std::vector<std::string>& ids) { created = ids; });
    if (reply.isError) throw ToolRefusal(reply.firstText(), reply.refusal);
    return created;
}

std::optional<std::string> runTextLookAction(const Json& action, EditorSession& working,
                                             const AgentShortIdentifiers::ResultNames& names) {
    rejectUnknownToolArguments(action, {"kind", "clipIds", "look"}, "text_look");
    std::vector<std::string> clipIds;
    std::set<std::string> seen;
    for (const auto& given : toolArgumentStringArray("clipIds", action, "text_look.clipIds")) {
        auto id = resolveEarlierClip(given, working, names);
        if (seen.insert(id).second) clipIds.push_back(std::move(id));
    }
    auto look = action.find("look");
    if (look == action.end() || !look->is_object()) throw ToolRefusal("text_look needs a look from library_manage text_looks.");
    rejectUnknownToolArguments(*look, {"style", "motion", "sourceFPS"}, "look");
    const TextLook decoded = Json::parse(look->dump()).get<TextLook>();
    working.applyTextLook(decoded, clipIds, "Apply Saved Look");
    return EditorSession::textLookFontFallback(decoded);
}

}  // namespace klavora::editor
