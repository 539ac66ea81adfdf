#pragma once
// The picture behind every colour pad: an OKLab disc at lightness 0.62 whose chroma grows with the
// distance from the centre up to the largest in-gamut chroma of each hue, ringed by fully saturated
// hues. Built once per process (192 x 192 pixels, premultiplied RGBA, 96 x 96 points) and shared.

#include <QImage>

#include <array>

namespace klavora::editor::gradeui {

const QImage& wheelDiscImage();
QImage makeWheelDiscImage();

std::array<double, 3> oklabFromLinearSRGB(double r, double g, double b);
std::array<double, 3> linearSRGBFromOklab(double l, double a, double b);
// The largest chroma in 0...0.5 (18 bisections) along (a, b) at lightness l that stays in sRGB.
double maxInGamutChroma(double a, double b, double l);

}  // namespace klavora::editor::gradeui
