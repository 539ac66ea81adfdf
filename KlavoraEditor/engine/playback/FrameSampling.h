#pragma once
// Measurements of a viewer frame for the colour tools: the key hue under a point (a 9 x 9 average,
// nothing for greys), the saturation-weighted hue distribution, and luma and RGB histograms on one
// common scale. Pure functions of a decoded picture.

#include "platform/media/video_composition.h"

#include <array>
#include <optional>
#include <vector>

namespace klavora::editor::FrameSampling {

// The hue (0...1) of the 9 x 9 average around (x, y), fractions across the picture with y from the
// top; none when its saturation is below 0.12.
std::optional<double> keyHue(const platform::media::VideoFrame& frame, double x, double y);

// `bins` bins of summed saturation by hue, each the square root of its share of the largest bin.
std::optional<std::vector<float>> hueHistogram(const platform::media::VideoFrame& frame, int bins);

struct ToneHistograms {
    std::vector<float> luma, red, green, blue;
};
// Rec. 709 luma and the three channels in `bins` bins, all divided by the one largest value.
std::optional<ToneHistograms> toneHistograms(const platform::media::VideoFrame& frame, int bins);

// The picture scaled down (nearest pixel) to fit inside width x height; unchanged when it fits.
platform::media::VideoFrame fitWithin(const platform::media::VideoFrame& frame, int width, int height);

}  // namespace klavora::editor::FrameSampling
