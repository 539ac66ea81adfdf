#pragma once
// The typography of a title or caption clip. The record belongs to the text model; the clip model
// keeps its JSON object whole and reads or changes only the fields its edits need.

#include "KlavoraEditor/core/model/OpaqueJson.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace klavora::editor {

class TextStyle {
public:
    enum class VerticalAnchor { top, center, bottom };

    TextStyle();  // the default style: "Helvetica-Bold" at size 96, scale 1
    explicit TextStyle(const nlohmann::json& object);

    double fontScale() const;                 // 1 when unset
    void setFontScale(double scale);
    std::optional<VerticalAnchor> verticalAnchor() const;
    void setVerticalAnchor(std::optional<VerticalAnchor> anchor);
    std::optional<std::string> captionStyleId() const;
    // Any optional decoration (shadow, background, border, outline, highlight) set.
    bool hasDecorations() const;

    const nlohmann::json& json() const { return fields_.value(); }
    bool operator==(const TextStyle&) const = default;

private:
    OpaqueJson fields_;
};

void to_json(nlohmann::json& out, const TextStyle& style);
void from_json(const nlohmann::json& in, TextStyle& style);

} // namespace klavora::editor
