#include "src/desktop/recorder_panel/recorder_panel.h"

#include "src/base/logging/logging.h"

#include <cctype>

namespace klavora::recorder_panel {
namespace {

constexpr std::string_view kLogTarget = "klavora::recorder_panel";
constexpr std::string_view kMeter = R"({"type":"computer_use_recording_meter")";
constexpr std::string_view kBubble = R"({"type":"computer_use_recording_bubble")";
constexpr std::string_view kAccess = R"({"type":"computer_use_recording_access")";
constexpr std::size_t kMaxPanelLine = 1024;

const Json* find(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A number from `low` to `high` inclusive, read as a double.
std::optional<double> number_in(const Json* value, double low, double high) {
    if (!value || !value->is_number()) return std::nullopt;
    double v = value->get<double>();
    if (!(v >= low && v <= high)) return std::nullopt;
    return v;
}

std::optional<Json> panel_event(const Json& line, std::string& event) {
    std::string type = line.value("type", "");
    Json payload = Json::object();
    if (type == "computer_use_recording_meter") {
        auto level = number_in(find(line, "level"), 0, 1), peak = number_in(find(line, "peak"), 0, 1);
        if (!level || !peak) return std::nullopt;
        payload["level"] = *level;
        payload["peak"] = *peak;
        event = "computer-use:recording-meter";
    } else if (type == "computer_use_recording_bubble") {
        const Json* center = find(line, "center");
        auto x = center ? number_in(find(*center, "x"), 0, 1) : std::nullopt;
        auto y = center ? number_in(find(*center, "y"), 0, 1) : std::nullopt;
        auto size = number_in(find(line, "size"), 0, 1);
        if (!x || !y || !size) return std::nullopt;
        payload["center"] = {{"x", *x}, {"y", *y}};
        payload["size"] = *size;
        event = "computer-use:recording-bubble";
    } else if (type == "computer_use_recording_access") {
        const Json* media = find(line, "media");
        const Json* access = find(line, "access");
        if (!media || !media->is_string() || (*media != "camera" && *media != "microphone")) return std::nullopt;
        if (!access || !access->is_string() || (*access != "denied" && *access != "granted" && *access != "blocked"))
            return std::nullopt;
        payload["media"] = *media;
        payload["access"] = *access;
        event = "computer-use:recording-access";
    } else {
        return std::nullopt;
    }
    return payload;
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool camera_on(const Json& args) {
    const Json* camera = find(args, "camera");
    return camera && !camera->is_null() && *camera != false;
}

bool camera_source(const Json& args) {
    const Json* source = find(args, "source");
    return source && *source == "camera";
}

}  // namespace

bool relay_line(dispatch::EventSink& events, std::string_view line) {
    if (line.size() < 32) return false;
    if (!line.starts_with(kMeter) && !line.starts_with(kBubble) && !line.starts_with(kAccess)) return false;
    if (line.size() > kMaxPanelLine) return true;
    Json parsed = Json::parse(line, nullptr, false);
    if (parsed.is_discarded()) return true;
    std::string event;
    auto payload = panel_event(parsed, event);
    if (!payload) return true;
    try {
        dispatch::emit(events, event, dispatch::EventTarget::window("recorder"), payload->dump());
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, "panel event not sent", {{"error", e.what()}});
    }
    return true;
}

std::optional<Json> bubble_choice(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    Json result = Json::object();
    if (const Json* shape = find(value, "shape")) {
        if (*shape != "rounded" && *shape != "circle") return std::nullopt;
        result["shape"] = *shape;
    }
    if (const Json* size = find(value, "size")) {
        auto v = number_in(size, 0.12, 0.4);
        if (!v) return std::nullopt;
        result["size"] = *v;
    }
    if (const Json* mirror = find(value, "mirror")) {
        if (!mirror->is_boolean()) return std::nullopt;
        result["mirror"] = *mirror;
    }
    if (const Json* center = find(value, "center"); center && !center->is_null()) {
        if (!center->is_object()) return std::nullopt;
        auto x = number_in(find(*center, "x"), 0, 1), y = number_in(find(*center, "y"), 0, 1);
        if (!x || !y) return std::nullopt;
        result["center"] = {{"x", *x}, {"y", *y}};
    }
    return result;
}

BackgroundChoice background_choice(const Json& value) {
    using Kind = BackgroundChoice::Kind;
    if (value.is_null()) return {Kind::None, nullptr};
    if (!value.is_object()) return {};
    const Json* kind = find(value, "kind");
    if (!kind || !kind->is_string()) return {};
    if (*kind == "none") return {Kind::None, nullptr};
    if (*kind == "blur") return {Kind::Background, {{"kind", "blur"}}};
    if (*kind == "color") {
        const Json* color = find(value, "color");
        if (!color || !color->is_string()) return {};
        std::string text = color->get<std::string>();
        if (text.size() != 7 || text[0] != '#') return {};
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (!is_hex(text[i])) return {};
            text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        }
        return {Kind::Background, {{"kind", "color"}, {"color", text}}};
    }
    if (*kind == "image") {
        const Json* path = find(value, "path");
        if (!path || !path->is_string()) return {};
        const auto& text = path->get_ref<const std::string&>();
        if (text.empty() || text.size() > 4096 || text[0] != '/') return {};
        return {Kind::Background, {{"kind", "image"}, {"path", text}}};
    }
    return {};
}

std::optional<std::string> validate_start(const Json& args) {
    if (const Json* rate = find(args, "frameRate")) {
        bool whole = rate->is_number_integer() || rate->is_number_unsigned();
        if (!whole || (*rate != 30 && *rate != 60)) return "frameRate must be 30 or 60.";
    }
    for (const char* key : {"hideDesktopIcons", "hideNotifications"}) {
        if (const Json* flag = find(args, key); flag && !flag->is_boolean()) return std::string(key) + " must be true or false.";
    }
    if (const Json* options = find(args, "options")) {
        if (!options->is_object()) return "options must be {cursor, clicks, keystrokes}.";
        for (const char* key : {"cursor", "clicks", "keystrokes"}) {
            if (const Json* flag = find(*options, key); flag && !flag->is_boolean())
                return "options." + std::string(key) + " must be true or false.";
        }
    }
    if (const Json* bubble = find(args, "bubble"); bubble && !bubble_choice(*bubble))
        return "bubble must be {shape, size, mirror, center} as the panel offers them.";
    bool camera = camera_on(args);
    if (!camera && camera_source(args)) return "A camera recording needs a camera. Choose one.";
    constexpr const char* kBackground = "background must be none, blur, a #RRGGBB color or an image path.";
    const Json* background = find(args, "background");
    auto choice = background ? background_choice(*background) : BackgroundChoice{BackgroundChoice::Kind::None, nullptr};
    if (const Json* layout = find(args, "layout")) {
        if (*layout != "bubble" && *layout != "side_by_side" && *layout != "camera_main")
            return "layout must be bubble, side_by_side or camera_main.";
        if (!camera || camera_source(args)) return "layout needs a camera and a screen to record. Choose a camera.";
        if (choice.kind == BackgroundChoice::Kind::Invalid) return kBackground;
        return std::nullopt;
    }
    if (choice.kind == BackgroundChoice::Kind::Invalid) return kBackground;
    if (!camera && choice.kind == BackgroundChoice::Kind::Background) return "background needs a camera to record. Choose a camera.";
    return std::nullopt;
}

void stop_media(const std::function<Json(const std::string&, const Json&)>& relay) {
    for (const auto& [operation, member] : {std::pair{"meter", "microphone"}, std::pair{"camera_preview", "camera"}}) {
        try {
            relay(operation, Json{{member, nullptr}});
        } catch (const std::exception& e) {
            logging::debug(kLogTarget, "Record panel media not stopped", {{"operation", operation}, {"error", e.what()}});
        }
    }
}

}  // namespace klavora::recorder_panel
