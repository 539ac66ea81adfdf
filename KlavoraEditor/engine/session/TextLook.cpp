#include "KlavoraEditor/engine/session/TextLook.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace klavora::editor {

namespace {

constexpr const char* kClipOwnedKeys[] = {"emphasisWords", "captionStyleId", "verticalAnchor"};

nlohmann::json lookJson(const TextLook& look) {
    nlohmann::json out = nlohmann::json::object();  // keys sorted
    out["style"] = look.style.json();
    if (look.motion) out["motion"] = look.motion->json();
    out["sourceFPS"] = look.sourceFPS;
    return out;
}

TextLook lookFromJson(const nlohmann::json& in) {
    if (!in.is_object()) throw TextLookError("The saved look is not a JSON object.");
    auto style = in.find("style");
    auto rate = in.find("sourceFPS");
    if (style == in.end() || !style->is_object()) throw TextLookError("The saved look has no text style.");
    if (rate == in.end() || !rate->is_number_integer()) throw TextLookError("The saved look has no frame rate.");
    TextLook look;
    look.style = TextStyle(*style);
    look.sourceFPS = rate->get<int64_t>();
    if (auto motion = in.find("motion"); motion != in.end() && !motion->is_null()) {
        if (!motion->is_object()) throw TextLookError("The saved look's motion is not a JSON object.");
        look.motion = TextMotion(*motion);
    }
    return look;
}

} // namespace

bool TextLook::carriesWordsOrPlacement(const TextStyle& style) {
    const nlohmann::json& fields = style.json();
    for (const char* key : kClipOwnedKeys) {
        auto it = fields.find(key);
        if (it != fields.end() && !it->is_null()) return true;
    }
    return false;
}

TextStyle TextLook::withoutWordsOrPlacement(const TextStyle& style) {
    nlohmann::json fields = style.json();
    for (const char* key : kClipOwnedKeys) fields.erase(key);
    return TextStyle(fields);
}

TextLook TextLook::fromClip(const Clip& clip, int64_t fps) {
    TextLook look;
    look.style = withoutWordsOrPlacement(clip.textStyle.value_or(TextStyle()));
    look.motion = clip.textAnimation;
    look.sourceFPS = fps;
    return look;
}

TextLook TextLook::validated(const TextLook& look) {
    if (look.sourceFPS < 1 || look.sourceFPS > 120) throw TextLookError("The saved look has an unsupported frame rate.");
    const std::string bytes = lookJson(look).dump();
    TextLook read;
    try {
        read = lookFromJson(nlohmann::json::parse(bytes));
    } catch (const nlohmann::json::exception& e) {
        throw TextLookError(std::string("The saved look could not be read back: ") + e.what());
    }
    if (carriesWordsOrPlacement(read.style)) {
        throw TextLookError("A saved look cannot contain words or caption placement.");
    }
    return read;
}

std::optional<TextMotion> TextLook::motionAtFrameRate(const TextLook& look, int64_t fps) {
    if (!look.motion) return std::nullopt;
    nlohmann::json fields = look.motion->json();
    auto perWord = fields.find("perWordFrames");
    if (perWord == fields.end() || !perWord->is_number()) return look.motion;
    const double converted = std::round(static_cast<double>(fps) * perWord->get<double>() /
                                        static_cast<double>(look.sourceFPS));
    const double frames = std::max(converted, 1.0);
    if (!std::isfinite(converted) || frames > static_cast<double>(kMaximumPerWordFrames)) {
        throw TextLookError("This look's motion is outside the supported duration at this frame rate.");
    }
    *perWord = static_cast<int64_t>(frames);
    return TextMotion(fields);
}

} // namespace klavora::editor
