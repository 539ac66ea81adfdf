#include "KlavoraEditor/core/model/BlendMode.h"

#include "KlavoraEditor/core/model/JsonFields.h"

namespace klavora::editor {

namespace {
struct Row {
    std::string_view raw;
    std::string_view display;
    std::string_view filter;
};

constexpr std::array<Row, 16> kRows = {{
    {"normal", "Normal", ""},
    {"darken", "Darken", "CIDarkenBlendMode"},
    {"multiply", "Multiply", "CIMultiplyBlendMode"},
    {"colorBurn", "Color Burn", "CIColorBurnBlendMode"},
    {"lighten", "Lighten", "CILightenBlendMode"},
    {"screen", "Screen", "CIScreenBlendMode"},
    {"colorDodge", "Color Dodge", "CIColorDodgeBlendMode"},
    {"overlay", "Overlay", "CIOverlayBlendMode"},
    {"softLight", "Soft Light", "CISoftLightBlendMode"},
    {"hardLight", "Hard Light", "CIHardLightBlendMode"},
    {"difference", "Difference", "CIDifferenceBlendMode"},
    {"exclusion", "Exclusion", "CIExclusionBlendMode"},
    {"hue", "Hue", "CIHueBlendMode"},
    {"saturation", "Saturation", "CISaturationBlendMode"},
    {"color", "Color", "CIColorBlendMode"},
    {"luminosity", "Luminosity", "CILuminosityBlendMode"},
}};

const Row& row(BlendMode mode) { return kRows[static_cast<std::size_t>(mode)]; }
} // namespace

std::string_view blendModeString(BlendMode mode) { return row(mode).raw; }

std::optional<BlendMode> blendModeFromString(std::string_view text) {
    return enumFromString(kAllBlendModes, blendModeString, text);
}

BlendModeInfo blendModeInfo(BlendMode mode) {
    const Row& r = row(mode);
    if (r.filter.empty()) return {r.display, std::nullopt};
    return {r.display, r.filter};
}

void to_json(nlohmann::json& out, BlendMode mode) { out = blendModeString(mode); }

void from_json(const nlohmann::json& in, BlendMode& mode) {
    mode = jsonfields::readEnum(in, kAllBlendModes, blendModeString, "blend mode");
}

} // namespace klavora::editor
