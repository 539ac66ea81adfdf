#pragma once
// The compositor's picture operations, one per source file named after it. Every operation takes
// premultiplied pictures (RgbaImage) and the worker pool, and returns a new picture or changes one in
// place; none keeps state between calls. Geometry is in canvas pixels, origin top-left, y down.

#include "KlavoraEditor/core/model/BlendMode.h"
#include "KlavoraEditor/engine/render/RgbaImage.h"
#include "KlavoraEditor/engine/render/TileWorkers.h"
#include "platform/media/geometry.h"
#include "platform/media/video_composition.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace klavora::editor::render {

using platform::media::AffineTransform;
using platform::media::Rect;

// The whole pixels a fractional rectangle covers (edges rounded to the nearest pixel boundary).
PixelRect pixelRectOf(const Rect& r);
// The whole pixels that touch a fractional rectangle.
PixelRect pixelRectAround(const Rect& r);

// AffineResample.cpp: the inverse of `m`; none when it squashes the plane.
std::optional<AffineTransform> inverted(const AffineTransform& m);

// PixelFormat.cpp: 8-bit values as floats 0...1, by value.
const float* unitFloatOfByte();

// SolidColor.cpp: `color` (premultiplied) over `extent`.
RgbaImage solidColor(Rgba color, const PixelRect& extent);

// SolidColor.cpp: `image` made `color` over `extent`, reusing its storage.
void fillSolid(RgbaImage& image, Rgba color, const PixelRect& extent, TileWorkers& workers);

// CropImage.cpp: the part of `image` inside `rect`.
RgbaImage cropImage(const RgbaImage& image, const PixelRect& rect);

// SourceOver.cpp: `top` over `backdrop` in place (only inside the backdrop's extent), and the same
// as a new picture over both extents.
void compositeOver(RgbaImage& backdrop, const RgbaImage& top, TileWorkers& workers);
RgbaImage sourceOver(const RgbaImage& top, const RgbaImage& bottom, TileWorkers& workers);

// ColorMatrix.cpp: each output channel is the dot product of its vector with the unpremultiplied
// (r, g, b, a) plus its bias; the result is premultiplied again.
struct ColorMatrix {
    std::array<float, 4> r{1, 0, 0, 0};
    std::array<float, 4> g{0, 1, 0, 0};
    std::array<float, 4> b{0, 0, 1, 0};
    std::array<float, 4> a{0, 0, 0, 1};
    std::array<float, 4> bias{0, 0, 0, 0};
};
void applyColorMatrix(RgbaImage& image, const ColorMatrix& matrix, TileWorkers& workers);
// The matrix with only the alpha vector (0, 0, 0, factor): every premultiplied channel scaled.
void multiplyAlpha(RgbaImage& image, float factor, TileWorkers& workers);

// AffineResample.cpp: `image` carried through `m` (source pixel space to canvas), sampled
// bilinearly, limited to `bounds`.
RgbaImage transformImage(const RgbaImage& image, const AffineTransform& m, const PixelRect& bounds,
                         TileWorkers& workers);

// GaussianBlur.cpp: a Gaussian of standard deviation `radius` (three box passes). Without
// `clampEdges` the picture spreads into transparency and its extent grows; with it the edge pixels
// extend outwards and the result covers `clampExtent`.
RgbaImage gaussianBlur(const RgbaImage& image, double radius, TileWorkers& workers, bool clampEdges = false,
                       const PixelRect& clampExtent = {});

// MotionBlur.cpp: the average along a horizontal (or vertical) line of `radius` pixels either side.
RgbaImage motionBlur(const RgbaImage& image, double radius, bool vertical, TileWorkers& workers);

// Dissolve.cpp: from·(1 − t) + to·t over both extents.
RgbaImage dissolve(const RgbaImage& from, const RgbaImage& to, double t, TileWorkers& workers);

// BlendWithMask.cpp: image·m + background·(1 − m), m the mask's alpha, over `extent`.
RgbaImage blendWithMask(const RgbaImage& image, const RgbaImage& background, const RgbaImage& mask,
                        const PixelRect& extent, TileWorkers& workers);

// ShapeMasks.cpp: white-on-transparent masks with anti-aliased edges.
RgbaImage roundedRectangleMask(const Rect& r, double radius);
// A radial ramp from white inside `inner` to transparent at `outer`, stretched by (sx, sy) about
// `center`, covering `crop`.
RgbaImage radialGradientMask(platform::media::Point center, double inner, double outer, double sx, double sy,
                             const Rect& crop);

// LinearWipe.cpp: `image` revealed through a soft-edged gradient advancing with `progress` in
// `direction` (0 right-to-left, 1 left-to-right, 2 bottom-to-top, 3 top-to-bottom), cropped to `rect`.
RgbaImage linearWipe(const RgbaImage& image, int direction, double progress, double feather, const PixelRect& rect,
                     TileWorkers& workers);

// SrgbToneCurve.cpp: the sRGB transfer curve removed from (or put back on) the colour channels.
void srgbToLinear(RgbaImage& image, TileWorkers& workers);
void linearToSrgb(RgbaImage& image, TileWorkers& workers);

// BlendModes.cpp: `source` blended onto `backdrop` with the mode's separable or non-separable
// formula (normal is source-over), over both extents.
RgbaImage blendImages(BlendMode mode, const RgbaImage& source, const RgbaImage& backdrop, TileWorkers& workers);
// The per-pixel formula, exposed so tests can hold the loops against it.
Rgba blendPixel(BlendMode mode, Rgba source, Rgba backdrop);

// PixelFormat.cpp: decoded BGRA frames (straight alpha) to pictures at the origin, and a picture's
// `canvas` part back to premultiplied BGRA.
RgbaImage imageFromFrame(const platform::media::VideoFrame& frame, TileWorkers& workers);
std::shared_ptr<platform::media::VideoFrame> frameFromImage(const RgbaImage& image, const PixelRect& canvas,
                                                            TileWorkers& workers);
// `width` premultiplied float pixels as BGRA bytes, rounded and clamped.
void bytesOfRow(const float* pixels, std::uint8_t* bytes, int width);

// DrawFrame.cpp: the `sourceRect` part of a decoded frame carried through `m` and drawn straight onto
// `target` at `alpha` with `mode` (normal: source-over; other modes fade between before and after by
// `alpha`), in one pass without intermediate pictures. The same result as converting, cropping,
// transforming and blending step by step. A placement without rotation works out its sample positions
// once per row and column (`axisShortcut`, the same bits; false only to hold it against the general loop).
void drawFrame(RgbaImage& target, const platform::media::VideoFrame& frame, const PixelRect& sourceRect,
               const AffineTransform& m, float alpha, BlendMode mode, TileWorkers& workers, bool axisShortcut = true);

// Where a canvas column or row samples the source along one axis: the first tap and its weight, or
// nothing outside the source.
struct AxisTap {
    int index = 0;
    float t = 0;
    bool inside = false;
};

// drawFrame for a placement without rotation or shear, worked out once so that it can be drawn a band
// of rows at a time: several layers drawn over one band while it is in cache give the same bits as
// drawing each layer over the whole canvas in turn.
class AxisAlignedDraw {
public:
    // None when the placement rotates or shears; `canvas` is the extent the rows are drawn in.
    static std::optional<AxisAlignedDraw> prepare(const PixelRect& canvas, const platform::media::VideoFrame& frame,
                                                  const PixelRect& sourceRect, const AffineTransform& m, float alpha,
                                                  BlendMode mode);
    // What drawFrame leaves alone draws nothing here either.
    bool drawsNothing() const { return frame_ == nullptr; }
    const PixelRect& area() const { return area_; }
    // Canvas rows [y0, y1) drawn into `target`, which holds them. Any thread.
    void draw(RgbaImage& target, int y0, int y1) const;
    // Whether the layer covers `canvas` one source pixel to one canvas pixel, at full opacity in the
    // normal mode: drawn over opaque black it leaves each pixel as the source has it, made opaque.
    bool coversAsIs(const PixelRect& canvas) const;
    // For such a layer: canvas rows [y0, y1) of `target` as filling them with opaque black and
    // drawing the layer would leave them, to the bit, without the fill or the blend.
    void drawOverBlack(RgbaImage& target, int y0, int y1) const;

private:
    const platform::media::VideoFrame* frame_ = nullptr;
    PixelRect src_;
    PixelRect area_;
    float k_ = 0;
    BlendMode mode_ = BlendMode::normal;
    std::vector<AxisTap> columns_;
    std::vector<AxisTap> rows_;
};

}  // namespace klavora::editor::render
