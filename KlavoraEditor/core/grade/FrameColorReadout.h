#pragma once
// A compact statistical description of the colour of one frame: where its luma sits and spreads,
// each channel overall and per tonal band, and its chroma (saturation, cast, hue distribution).
// Measured on a side × side resampling of the frame (the agents' colour scopes pass 256).

#include <array>
#include <cstdint>
#include <optional>

namespace klavora::editor {

// 8-bit pixels of a frame; alpha is ignored.
struct FramePixels {
    enum class Order { rgba, bgra };
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per row
    Order order = Order::bgra;
};

struct FrameColorReadout {
    using Vector2 = std::array<float, 2>;
    using Vector3 = std::array<float, 3>;

    struct Luminance {
        float mean = 0;
        float black = 0;
        float white = 0;
        Vector2 clipped{};
        std::array<float, 16> histogram{};
        bool operator==(const Luminance&) const = default;
    };
    struct Channels {
        Vector3 mean{}, black{}, white{}, shadows{}, midtones{}, highlights{};
        bool operator==(const Channels&) const = default;
    };
    struct Chroma {
        float saturation = 0;
        float warmth = 0;
        float tint = 0;
        std::array<float, 12> histogram{};
        float colorfulFraction = 0;
        bool operator==(const Chroma&) const = default;
    };

    Luminance luminance;
    Channels channels;
    Chroma chroma;
    bool operator==(const FrameColorReadout&) const = default;

    // None when `side` is below 1 or the frame has no pixels.
    static std::optional<FrameColorReadout> measure(const FramePixels& frame, int side);
};

// trunc(p × (count − 1)) in 32-bit floats, within 0...count − 1.
std::int64_t percentileIndex(std::int64_t count, float p);

} // namespace klavora::editor
