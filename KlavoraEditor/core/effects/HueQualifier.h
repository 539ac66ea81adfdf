#pragma once
// Three periodic curves over hue that change a clip's colours by hue: hue shift, saturation and luma,
// 0.5 meaning no change. Kept as the JSON text of the "shape" setting of a "grade.hueCurves" effect.

#include "KlavoraEditor/core/grade/ToneCurve.h"
#include "KlavoraEditor/core/model/Effect.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::editor {

struct HueQualifier {
    enum class Channel { hue, sat, lum };

    std::vector<CurvePoint> hueVsHue;
    std::vector<CurvePoint> hueVsSat;
    std::vector<CurvePoint> hueVsLum;
    bool operator==(const HueQualifier&) const = default;

    std::vector<CurvePoint>& curve(Channel channel);

    // Six points at 0, 1/6 ... 5/6, all 0.5: stands for an empty curve.
    static const std::vector<CurvePoint>& neutralCurve();
    // The curve at hue `x`, periodic with period 1 (points in any order).
    static double value(const std::vector<CurvePoint>& curve, double x);
    bool isNeutral() const;
    std::optional<std::string> encodedText() const;
    static std::optional<HueQualifier> decode(std::string_view text);
    static std::optional<HueQualifier> decodeSchemaOne(std::string_view text);
    // The first "grade.hueCurves" effect's qualifier; three empty curves otherwise.
    static HueQualifier read(const std::vector<Effect>& effects);
    // Stores the qualifier in the list (a neutral one removes the effect).
    void write(std::vector<Effect>& effects) const;
    static std::string_view channelName(Channel channel);
};

} // namespace klavora::editor
