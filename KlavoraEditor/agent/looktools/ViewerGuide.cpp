#include "KlavoraEditor/agent/looktools/ViewerGuide.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

const char* kProfileNames[] = {"title", "action", "portrait", "custom"};

}  // namespace

bool ViewerGuide::Margins::isValid() const {
    for (double v : {top, bottom, left, right})
        if (!std::isfinite(v) || v < 0 || v > 0.45) return false;
    return true;
}

ViewerGuide::Margins ViewerGuide::activeMargins() const {
    switch (profile) {
    case Profile::title: return {0.1, 0.1, 0.1, 0.1};
    case Profile::action: return {0.05, 0.05, 0.05, 0.05};
    case Profile::portrait: return {0.1, 0.22, 0.08, 0.12};
    case Profile::custom: return custom;
    }
    return {};
}

std::string ViewerGuide::profileName(Profile profile) { return kProfileNames[static_cast<int>(profile)]; }

std::string ViewerGuide::encoded() const {
    return Json{{"custom", {{"bottom", custom.bottom}, {"left", custom.left}, {"right", custom.right}, {"top", custom.top}}},
                {"enabled", enabled},
                {"profile", profileName(profile)},
                {"version", version}}
        .dump();
}

std::optional<ViewerGuide> ViewerGuide::decode(const std::string& text) {
    const Json stored = Json::parse(text, nullptr, false);
    if (!stored.is_object()) return std::nullopt;
    const auto member = [&stored](const char* key) -> const Json* {
        auto it = stored.find(key);
        return it == stored.end() ? nullptr : &*it;
    };
    const Json* custom = member("custom");
    const Json* enabled = member("enabled");
    const Json* profile = member("profile");
    const Json* version = member("version");
    if (!custom || !custom->is_object() || !enabled || !enabled->is_boolean() || !profile || !profile->is_string() ||
        !version || !version->is_number_integer())
        return std::nullopt;
    ViewerGuide guide;
    double* margins[] = {&guide.custom.bottom, &guide.custom.left, &guide.custom.right, &guide.custom.top};
    const char* keys[] = {"bottom", "left", "right", "top"};
    for (int i = 0; i < 4; ++i) {
        auto it = custom->find(keys[i]);
        if (it == custom->end() || !it->is_number()) return std::nullopt;
        *margins[i] = it->get<double>();
    }
    bool known = false;
    for (int i = 0; i < 4; ++i)
        if (profile->get<std::string>() == kProfileNames[i]) {
            guide.profile = static_cast<Profile>(i);
            known = true;
        }
    if (!known) return std::nullopt;
    guide.enabled = enabled->get<bool>();
    guide.version = version->get<std::int64_t>();
    return guide;
}

ViewerGuide ViewerGuide::load(const UserDefaults& defaults) {
    const auto stored = defaults.stringValue(kDefaultsKey);
    if (!stored || stored->size() > kMaximumStoredBytes) return {};
    const auto guide = decode(*stored);
    if (!guide || guide->version != 1 || !guide->custom.isValid()) return {};
    return *guide;
}

}  // namespace klavora::editor
