#include "platform/textlayout/text_layout.h"

#include <pango/pangoft2.h>

#include <algorithm>
#include <cmath>
#include <mutex>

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

PangoFontDescription* describe(const TextLayoutRequest& request) {
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, request.family.c_str());
    pango_font_description_set_weight(description, static_cast<PangoWeight>(std::clamp(request.cssWeight, 100, 1000)));
    pango_font_description_set_style(description, request.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    const double size = std::isfinite(request.pointSize) && request.pointSize > 0 ? request.pointSize : 1;
    pango_font_description_set_absolute_size(description, std::min(size, 1e5) * PANGO_SCALE);
    return description;
}

} // namespace

TextExtent measureText(const TextLayoutRequest& request) {
    static std::mutex lock;  // Pango's FreeType font map is not safe to share between threads
    std::lock_guard guard(lock);
    PangoContext* context = pango_font_map_create_context(fontMap());
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* description = describe(request);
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
