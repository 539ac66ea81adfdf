#include "KlavoraEditor/core/model/TextStyle.h"

#include "KlavoraEditor/core/model/JsonFields.h"

namespace klavora::editor {

using namespace jsonfields;

namespace {
const char* anchorString(TextStyle::VerticalAnchor anchor) {
    switch (anchor) {
    case TextStyle::VerticalAnchor::top: return "top";
    case TextStyle::VerticalAnchor::center: return "center";
    case TextStyle::VerticalAnchor::bottom: return "bottom";
    }
    return "center";
}
} // namespace

TextStyle::TextStyle()
    : fields_(nlohmann::json{{"fontName", "Helvetica-Bold"}, {"fontSize", 96}, {"fontScale", 1}}) {}

TextStyle::TextStyle(const nlohmann::json& object) : fields_(jsonfields::object(object)) {}

double TextStyle::fontScale() const {
    const Json* v = find(json(), "fontScale");
    return v != nullptr && v->is_number() ? v->get<double>() : 1.0;
}

void TextStyle::setFontScale(double scale) {
    nlohmann::json copy = json();
    copy["fontScale"] = finite(scale, "font scale");
    fields_ = OpaqueJson(copy);
}

std::optional<TextStyle::VerticalAnchor> TextStyle::verticalAnchor() const {
    const Json* v = find(json(), "verticalAnchor");
    if (v == nullptr || !v->is_string()) return std::nullopt;
    for (auto anchor : {VerticalAnchor::top, VerticalAnchor::center, VerticalAnchor::bottom}) {
        if (v->get<std::string>() == anchorString(anchor)) return anchor;
    }
    return std::nullopt;
}

void TextStyle::setVerticalAnchor(std::optional<VerticalAnchor> anchor) {
    nlohmann::json copy = json();
    if (anchor) {
        copy["verticalAnchor"] = anchorString(*anchor);
    } else {
        copy.erase("verticalAnchor");
    }
    fields_ = OpaqueJson(copy);
}

std::optional<std::string> TextStyle::captionStyleId() const {
    const Json* v = find(json(), "captionStyleId");
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

bool TextStyle::hasDecorations() const {
    for (const char* key : {"shadow", "background", "border", "outline", "outlineOutside", "highlight"}) {
        const Json* v = find(json(), key);
        if (v != nullptr && !v->is_null() && *v != false) return true;
    }
    return false;
}

void to_json(nlohmann::json& out, const TextStyle& style) { out = style.json(); }
void from_json(const nlohmann::json& in, TextStyle& style) { style = TextStyle(in); }

} // namespace klavora::editor
