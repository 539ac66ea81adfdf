#include "KlavoraEditor/core/text/TextLook.h"

#include "KlavoraEditor/core/model/JsonFields.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace klavora::editor {

using namespace jsonfields;

bool TextLook::carriesWordsOrPlacement(const TextStyle& style) {
    return style.verticalAnchor || style.captionStyleId || style.emphasisWords;
}

TextLook TextLook::fromClip(const Clip& clip, int64_t fps) {
    TextLook look;
    look.style = clip.textStyle.value_or(TextStyle{});
    look.style.verticalAnchor.reset();
    look.style.captionStyleId.reset();
    look.style.emphasisWords.reset();
    look.motion = clip.textAnimation;
    look.sourceFPS = fps;
    return look;
}

TextLook TextLook::validatedForSaving(const TextLook& look) {
    if (look.sourceFPS < 1 || look.sourceFPS > 120) throw TextLookError("The saved look has an unsupported frame rate.");
    // nlohmann's object keeps its keys sorted, the form the library file uses.
    const TextLook read = nlohmann::json::parse(nlohmann::json(look).dump()).get<TextLook>();
    if (carriesWordsOrPlacement(read.style))
        throw TextLookError("A saved look cannot contain words or caption placement.");
    return read;
}

std::optional<TextMotion> TextLook::motionForFrameRate(const TextLook& look, int64_t fps) {
    if (!look.motion) return std::nullopt;
    const double n = std::max(std::round(static_cast<double>(fps) * static_cast<double>(look.motion->perWordFrames) /
                                         static_cast<double>(look.sourceFPS)),
                              1.0);
    if (!std::isfinite(n) || n > static_cast<double>(TextMotion::kMaximumStepFrames))
        throw TextLookError("This look's motion is outside the supported duration at this frame rate.");
    TextMotion motion = *look.motion;
    motion.perWordFrames = static_cast<int64_t>(n);
    return motion;
}

void to_json(nlohmann::json& out, const TextLook& look) {
    nlohmann::json o{{"style", look.style}, {"sourceFPS", look.sourceFPS}};
    if (look.motion) o["motion"] = *look.motion;
    out = std::move(o);
}

void from_json(const nlohmann::json& in, TextLook& look) {
    const Json& obj = object(in);
    TextLook l;
    l.style = required(obj, "style", [](const Json& v) { return v.get<TextStyle>(); });
    l.motion = optional<TextMotion>(obj, "motion", true, [](const Json& v) { return v.get<TextMotion>(); });
    l.sourceFPS = required(obj, "sourceFPS", asInt);
    look = std::move(l);
}

void to_json(nlohmann::json& out, const SavedTextLook& saved) {
    out = nlohmann::json{{"id", saved.id}, {"name", saved.name}, {"look", saved.look}};
}

void from_json(const nlohmann::json& in, SavedTextLook& saved) {
    const Json& obj = object(in);
    saved.id = required(obj, "id", asString);
    saved.name = required(obj, "name", asString);
    saved.look = required(obj, "look", [](const Json& v) { return v.get<TextLook>(); });
}

} // namespace klavora::editor
