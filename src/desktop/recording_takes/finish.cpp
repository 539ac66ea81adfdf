#include "src/desktop/recording_takes/finish.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <initializer_list>

namespace klavora::recording_takes {
namespace {

constexpr const char* kCamera = "Camera must be a position, a size, a shape and mirror as the panel offers them.";
constexpr const char* kCovers = "Privacy covers must be up to eight rectangles inside the picture.";
constexpr std::array<const char*, 15> kKeys = {"aspectRatio", "background", "zoom", "idle", "layout", "cursor", "camera", "clicks",
                                                "keystrokes", "cleanVoice", "redactions", "language", "silence", "fillers", "captions"};

const Json* find(const Json& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool one_of(const Json& value, std::initializer_list<const char*> texts) {
    return value.is_string() && std::any_of(texts.begin(), texts.end(), [&](const char* t) { return value == t; });
}

using Failure = std::optional<std::string>;

// A present choice must be one of `texts`; answers it, or nothing when absent.
std::optional<std::string> choice(const Json& finishing, const char* key, std::initializer_list<const char*> texts, Failure& fail) {
    const Json* value = find(finishing, key);
    if (!value || fail) return std::nullopt;
    if (!one_of(*value, texts)) {
        fail = "Choose a valid " + std::string(key) + ".";
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::optional<bool> on_off(const Json& finishing, const char* key, Failure& fail) {
    const Json* value = find(finishing, key);
    if (!value || fail) return std::nullopt;
    if (!value->is_boolean()) {
        fail = std::string(key) + " must be on or off.";
        return std::nullopt;
    }
    return value->get<bool>();
}

bool english(const std::string& language) { return language == "en" || language.starts_with("en-"); }

}  // namespace

std::variant<FinishOptions, std::string> FinishOptions::from_args(const Json& args) {
    FinishOptions options;
    const Json* finishing = args.is_object() ? find(args, "finishing") : nullptr;
    if (!finishing || finishing->is_null()) return options;
    if (!finishing->is_object()) return std::string("Finishing options must be an object.");
    for (const auto& [key, _] : finishing->items())
        if (std::find(kKeys.begin(), kKeys.end(), key) == kKeys.end()) return std::string("Unknown recording finishing option.");

    Failure fail;
    Json& settings = options.settings;
    if (auto ratio = choice(*finishing, "aspectRatio", {"16:9", "9:16", "1:1", "4:5"}, fail)) settings["aspectRatio"] = *ratio;
    auto background = choice(*finishing, "background", {"graphite", "light", "purple", "none"}, fail);
    auto zoom = choice(*finishing, "zoom", {"auto", "off"}, fail);
    auto idle = choice(*finishing, "idle", {"keep", "cut", "speed"}, fail);
    if (auto layout = choice(*finishing, "layout", {"bubble", "side_by_side", "camera_main", "camera_only", "screen_only"}, fail))
        settings["layout"] = *layout;
    std::optional<bool> cursor_overlay;
    std::optional<std::string> cursor_style;
    if (const Json* cursor = find(*finishing, "cursor"); cursor && !fail) {
        if (cursor->is_boolean()) cursor_overlay = cursor->get<bool>();
        else cursor_style = choice(*finishing, "cursor", {"arrow", "none"}, fail);
    }
    if (fail) return *fail;
    if (background) {
        Json look = {{"background", *background}};
        if (*background == "none") look.update({{"padding", 0}, {"corners", 0}, {"shadow", 0}});
        settings["look"] = std::move(look);
    }
    if (zoom) settings["zoom"] = {{"mode", *zoom}};
    if (idle) settings["idle"] = {{"mode", *idle}};
    if (cursor_style) settings["cursor"] = {{"style", *cursor_style}};

    if (const Json* camera = find(*finishing, "camera")) {
        auto checked = camera_choice(*camera);
        if (auto* message = std::get_if<std::string>(&checked)) return *message;
        settings["camera"] = std::get<Json>(checked);
    }
    Json overlays = Json::object();
    if (cursor_overlay) overlays["cursor"] = *cursor_overlay;
    for (const char* key : {"clicks", "keystrokes"})
        if (auto flag = on_off(*finishing, key, fail)) overlays[key] = *flag;
    if (fail) return *fail;
    if (!overlays.empty()) settings["overlays"] = std::move(overlays);
    if (auto clean = on_off(*finishing, "cleanVoice", fail)) settings["audio"] = {{"cleanVoice", *clean}};
    if (fail) return *fail;
    if (const Json* covers = find(*finishing, "redactions")) {
        if (auto message = validate_redactions(*covers)) return *message;
        settings["redactions"] = *covers;
    }
    std::optional<std::string> language;
    if (const Json* lang = find(*finishing, "language")) {
        bool ok = lang->is_string() && !lang->get_ref<const std::string&>().empty() && lang->get_ref<const std::string&>().size() <= 35;
        if (ok)
            for (char c : lang->get_ref<const std::string&>())
                ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '-') && static_cast<unsigned char>(c) < 0x80;
        if (!ok) return std::string("Choose a speech language.");
        language = lang->get<std::string>();
    }
    if (on_off(*finishing, "silence", fail) == true) options.operations.push_back({{"operation", "silence"}, {"parameters", Json::object()}});
    if (fail) return *fail;
    if (on_off(*finishing, "fillers", fail) == true) {
        if (!language || !english(*language)) return std::string("Choose English to remove um and uh automatically.");
        options.operations.push_back(
            {{"operation", "words"},
             {"parameters", {{"matches", Json::array({"um", "uh"})}, {"pacing", "natural"}, {"language", *language}}}});
    }
    if (fail) return *fail;
    if (on_off(*finishing, "captions", fail) == true) {
        Json parameters = {{"style", "plain"}};
        if (language) parameters["language"] = *language;
        options.operations.push_back({{"operation", "captions"}, {"parameters", std::move(parameters)}});
    }
    if (fail) return *fail;
    return options;
}

std::variant<Json, std::string> camera_choice(const Json& value) {
    if (!value.is_object()) return std::string(kCamera);
    Json result = Json::object();
    for (const auto& [key, member] : value.items()) {
        if (key == "position" && one_of(member, {"recorded", "top_left", "top_right", "bottom_left", "bottom_right"})) {
            result[key] = member;
        } else if (key == "size" && member.is_number() && member.get<double>() >= 0.1 && member.get<double>() <= 0.5) {
            result[key] = member.get<double>();
        } else if (key == "shape" && one_of(member, {"rounded", "circle"})) {
            result[key] = member;
        } else if (key == "mirror" && member.is_boolean()) {
            result[key] = member;
        } else {
            return std::string(kCamera);
        }
    }
    return result;
}

std::optional<std::string> validate_redactions(const Json& value) {
    if (!value.is_array() || value.size() > 8) return std::string(kCovers);
    for (const auto& rect : value) {
        if (!rect.is_array() || rect.size() != 4) return std::string(kCovers);
        std::array<double, 4> v{};
        for (std::size_t i = 0; i < 4; ++i) {
            if (!rect[i].is_number()) return std::string(kCovers);
            v[i] = rect[i].get<double>();
            if (!std::isfinite(v[i]) || v[i] < 0 || v[i] > 1) return std::string(kCovers);
        }
        if (v[2] < 0.002 || v[3] < 0.002 || v[0] + v[2] > 1.000001 || v[1] + v[3] > 1.000001) return std::string(kCovers);
    }
    return std::nullopt;
}

std::optional<Json> remembered_look(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    struct Rule {
        const char* key;
        std::initializer_list<const char*> texts;
    };
    const std::array<Rule, 4> rules = {Rule{"aspectRatio", {"1:1", "4:5", "16:9", "9:16"}},
                                       Rule{"background", {"none", "light", "purple", "graphite"}},
                                       Rule{"zoom", {"off", "auto"}}, Rule{"idle", {"cut", "keep", "speed"}}};
    Json look = Json::object();
    for (const auto& rule : rules) {
        const Json* member = find(value, rule.key);
        if (!member) continue;
        if (!one_of(*member, rule.texts)) return std::nullopt;
        look[rule.key] = *member;
    }
    return look;
}

bool is_no_change(const Json& operation, std::string_view message) {
    const Json* name = operation.is_object() ? find(operation, "operation") : nullptr;
    if (!name || !name->is_string()) return false;
    if (*name == "words") return message.find("No transcript word matches") != std::string_view::npos;
    if (*name == "silence") return message.find("found nothing to remove: every audio source was analysed") != std::string_view::npos;
    return false;
}

}  // namespace klavora::recording_takes
