#include "platform/textlayout/text_layout.h"

#include <pango/pangoft2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <mutex>
#include <string_view>

namespace platform::textlayout {

namespace {

// The font map is made once and kept: fontconfig's set-up is the slow part of a measurement.
PangoFontMap* fontMap() {
    static PangoFontMap* map = [] {
        PangoFontMap* made = pango_ft2_font_map_new();
        pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(made), 72, 72);
        return made;
    }();
    return map;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// "Helvetica-BoldOblique" is the family "Helvetica" in a bold, oblique face; a plain name is a family.
PangoFontDescription* describe(const std::string& fontName, double pointSize) {
    PangoFontDescription* description = pango_font_description_new();
    const std::size_t dash = fontName.rfind('-');
    const std::string family = dash == std::string::npos || dash == 0 ? fontName : fontName.substr(0, dash);
    const std::string style = dash == std::string::npos ? std::string() : lower(fontName.substr(dash + 1));
    pango_font_description_set_family(description, family.c_str());
    static constexpr std::array<std::pair<const char*, PangoWeight>, 8> weights = {{
        {"black", PANGO_WEIGHT_HEAVY}, {"heavy", PANGO_WEIGHT_HEAVY}, {"extrabold", PANGO_WEIGHT_ULTRABOLD},
        {"semibold", PANGO_WEIGHT_SEMIBOLD}, {"bold", PANGO_WEIGHT_BOLD}, {"medium", PANGO_WEIGHT_MEDIUM},
        {"light", PANGO_WEIGHT_LIGHT}, {"thin", PANGO_WEIGHT_THIN}}};
    for (const auto& [word, weight] : weights) {
        if (style.find(word) != std::string::npos) {
            pango_font_description_set_weight(description, weight);
            break;
        }
    }
    if (style.find("italic") != std::string::npos) pango_font_description_set_style(description, PANGO_STYLE_ITALIC);
    if (style.find("oblique") != std::string::npos) pango_font_description_set_style(description, PANGO_STYLE_OBLIQUE);
    const double size = std::isfinite(pointSize) && pointSize > 0 ? pointSize : 1;
    pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
    return description;
}

} // namespace

TextExtent measureText(const TextLayoutRequest& request) {
    static std::mutex lock;  // Pango's FreeType font map is not safe to share between threads
    std::lock_guard guard(lock);
    PangoContext* context = pango_font_map_create_context(fontMap());
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* description = describe(request.fontName, request.pointSize);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_text(layout, request.text.c_str(), static_cast<int>(request.text.size()));
    if (request.maxWidth && std::isfinite(*request.maxWidth) && *request.maxWidth > 0) {
        pango_layout_set_width(layout, static_cast<int>(std::min(*request.maxWidth, 1e6) * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    if (request.lineHeightFactor && std::isfinite(*request.lineHeightFactor) && *request.lineHeightFactor > 0)
        pango_layout_set_line_spacing(layout, static_cast<float>(*request.lineHeightFactor));
    PangoAttrList* attributes = pango_attr_list_new();
    if (request.letterSpacing != 0 && std::isfinite(request.letterSpacing))
        pango_attr_list_insert(attributes,
                               pango_attr_letter_spacing_new(static_cast<int>(request.letterSpacing * PANGO_SCALE)));
    switch (request.textCase) {
    case TextCase::asWritten: break;
    case TextCase::upper: pango_attr_list_insert(attributes, pango_attr_text_transform_new(PANGO_TEXT_TRANSFORM_UPPERCASE)); break;
    case TextCase::lower: pango_attr_list_insert(attributes, pango_attr_text_transform_new(PANGO_TEXT_TRANSFORM_LOWERCASE)); break;
    case TextCase::capitalized:
        pango_attr_list_insert(attributes, pango_attr_text_transform_new(PANGO_TEXT_TRANSFORM_CAPITALIZE));
        break;
    }
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    pango_font_description_free(description);
    g_object_unref(layout);
    g_object_unref(context);
    return {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
}

}  // namespace platform::textlayout
