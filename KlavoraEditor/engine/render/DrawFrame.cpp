#include "KlavoraEditor/engine/render/ImageOperations.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace klavora::editor::render {

namespace {

using Frame = platform::media::VideoFrame;

// Four floats, one pixel: each operation acts on the channels one by one, as scalar code would,
// so the results are the same bits; the compiler keeps them in one vector register.
using Pixel = float __attribute__((vector_size(16)));

// One row of `width` straight-alpha BGRA pixels as premultiplied RGBA floats, with a transparent
// pixel either side (`p` holds width + 2 pixels).
void convertRow(float* p, const std::uint8_t* q, int width) {
    const float* unit = unitFloatOfByte();
    p[0] = p[1] = p[2] = p[3] = 0;
    p += 4;
    for (int x = 0; x < width; ++x, p += 4, q += 4) {
        const float a = unit[q[3]];
        p[0] = unit[q[2]] * a;
        p[1] = unit[q[1]] * a;
        p[2] = unit[q[0]] * a;
        p[3] = a;
    }
    p[0] = p[1] = p[2] = p[3] = 0;
}

const std::uint8_t* frameRow(const Frame& frame, const PixelRect& src, int y) {
    return frame.pixels.data() + static_cast<std::size_t>(y) * frame.stride + static_cast<std::size_t>(src.x) * 4;
}

// The used part of a decoded frame as premultiplied floats, with one transparent pixel around it, so
// each source pixel is converted once (not once per bilinear tap) and the taps need no edge tests.
// One picture per calling thread, reused from frame to frame.
const RgbaImage& convertedSource(const Frame& frame, const PixelRect& src, TileWorkers& workers) {
    thread_local RgbaImage picture;
    // Named through a reference: inside the workers' bands the thread-local name would mean theirs.
    RgbaImage& converted = picture;
    const PixelRect padded = src.grown(1);
    converted.reshape(padded);
    const std::size_t rowBytes = converted.rowFloats() * sizeof(float);
    std::memset(converted.row(padded.y), 0, rowBytes);
    std::memset(converted.row(padded.bottom() - 1), 0, rowBytes);
    workers.forRows(src.y, src.bottom(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) convertRow(converted.row(y), frameRow(frame, src, y), src.width);
    });
    return converted;
}

// One canvas pixel: the bilinear sample between rows r0 and r1 (two taps each) drawn onto `p`.
// Both drawing loops below go through here, so they give the same bits for the same taps.
template <bool Normal>
inline void drawSample(float* p, const Pixel& s, float k, BlendMode mode);

template <bool Normal>
inline void drawPixel(float* p, const float* r0, const float* r1, float tx, float ty, float k, BlendMode mode) {
    const float w00 = (1 - tx) * (1 - ty), w10 = tx * (1 - ty), w01 = (1 - tx) * ty, w11 = tx * ty;
    Pixel a, b, c, d;
    std::memcpy(&a, r0, sizeof a);
    std::memcpy(&b, r0 + 4, sizeof b);
    std::memcpy(&c, r1, sizeof c);
    std::memcpy(&d, r1 + 4, sizeof d);
    drawSample<Normal>(p, a * w00 + b * w10 + c * w01 + d * w11, k, mode);
}

// A tap that lands on a source pixel: its weight is 1 and the others' 0, and as the taps are finite
// and not negative, the weighted sum is that pixel to the bit.
template <bool Normal>
inline void drawExactPixel(float* p, const float* r0, float k, BlendMode mode) {
    Pixel a;
    std::memcpy(&a, r0, sizeof a);
    drawSample<Normal>(p, a, k, mode);
}

template <bool Normal>
inline void drawSample(float* p, const Pixel& s, float k, BlendMode mode) {
    if (s[3] <= 0) return;
    if constexpr (Normal) {
        const float rest = 1 - s[3] * k;
        Pixel under;
        std::memcpy(&under, p, sizeof under);
        const Pixel out = s * k + under * rest;
        std::memcpy(p, &out, sizeof out);
    } else {
        // The blend sees the whole picture; the opacity fades between before and after.
        const Rgba blended = blendPixel(mode, {s[0], s[1], s[2], s[3]}, {p[0], p[1], p[2], p[3]});
        p[0] = p[0] * (1 - k) + blended.r * k;
        p[1] = p[1] * (1 - k) + blended.g * k;
        p[2] = p[2] * (1 - k) + blended.b * k;
        p[3] = p[3] * (1 - k) + blended.a * k;
    }
}

struct DrawJob {
    RgbaImage& target;
    const Frame& frame;
    const PixelRect& src;
    const PixelRect& area;
    const AffineTransform& inv;
    float k;
    BlendMode mode;

    float* canvas(int y) const { return target.row(y) + static_cast<std::size_t>(area.x - target.extent().x) * 4; }
};

// Any placement: the source position is stepped along each canvas row over the whole converted
// source (a row of the canvas may cross many rows of the source).
template <bool Normal>
void drawRows(const DrawJob& job, const RgbaImage& source, int y0, int y1) {
    const AffineTransform& inv = job.inv;
    const PixelRect& src = job.src;
    // ix and iy run from src.x - 1 and src.y - 1 to the far edges, all inside the padded picture.
    auto tap = [&](int ix, int iy) { return source.row(iy) + static_cast<std::size_t>(ix - src.x + 1) * 4; };
    for (int y = y0; y < y1; ++y) {
        float* p = job.canvas(y);
        const double cy = y + 0.5;
        double u = inv.a * (job.area.x + 0.5) + inv.c * cy + inv.tx - 0.5;
        double v = inv.b * (job.area.x + 0.5) + inv.d * cy + inv.ty - 0.5;
        for (int x = 0; x < job.area.width; ++x, p += 4, u += inv.a, v += inv.b) {
            if (u <= src.x - 1 || v <= src.y - 1 || u >= src.right() || v >= src.bottom()) continue;
            const double fu = std::floor(u);
            const double fv = std::floor(v);
            const int ix = static_cast<int>(fu);
            const int iy = static_cast<int>(fv);
            drawPixel<Normal>(p, tap(ix, iy), tap(ix, iy + 1), static_cast<float>(u - fu), static_cast<float>(v - fv),
                              job.k, job.mode);
        }
    }
}

// The tap of a position stepped exactly as drawRows steps it.
AxisTap axisTap(double position, int low, int high) {
    if (position <= low - 1 || position >= high) return {};
    const double floored = std::floor(position);
    return {static_cast<int>(floored), static_cast<float>(position - floored), true};
}

// The two most recent source rows a band converted (padded like convertedSource's rows), so each
// row is converted while it is in cache and the whole source is never written out as floats.
class RowPair {
public:
    RowPair(const Frame& frame, const PixelRect& src) : frame_(frame), src_(src) {
        thread_local std::vector<float> storage;
        storage.resize(static_cast<std::size_t>(src.width + 2) * 4 * 2);
        slots_[0] = storage.data();
        slots_[1] = storage.data() + static_cast<std::size_t>(src.width + 2) * 4;
    }

    // Row `iy` (src.y - 1 ... src.bottom(), the outer two transparent). Two calls in a row never
    // overwrite each other's rows.
    const float* row(int iy) {
        for (int i = 0; i < 2; ++i)
            if (rows_[i] == iy) return slots_[i];
        const int i = next_;
        next_ = 1 - next_;
        rows_[i] = iy;
        float* p = slots_[i];
        if (iy < src_.y || iy >= src_.bottom())
            std::memset(p, 0, static_cast<std::size_t>(src_.width + 2) * 4 * sizeof(float));
        else
            convertRow(p, frameRow(frame_, src_, iy), src_.width);
        return p;
    }

private:
    const Frame& frame_;
    const PixelRect& src_;
    float* slots_[2] = {nullptr, nullptr};
    int rows_[2] = {INT_MIN, INT_MIN};
    int next_ = 0;
};

// A placement without rotation or shear: each canvas column samples the same source columns on
// every row, and each row the same source rows, so the positions are worked out once per axis.
template <bool Normal>
void drawAxisAlignedRows(const DrawJob& job, const std::vector<AxisTap>& columns, const std::vector<AxisTap>& rows,
                         int y0, int y1) {
    RowPair source(job.frame, job.src);
    for (int y = y0; y < y1; ++y) {
        const AxisTap& row = rows[static_cast<std::size_t>(y - job.area.y)];
        if (!row.inside) continue;
        float* p = job.canvas(y);
        // Column index src.x - 1 is the padding pixel at the start of a converted row.
        const float* r0 = source.row(row.index) + 4;
        const float* r1 = source.row(row.index + 1) + 4;
        for (int x = 0; x < job.area.width; ++x, p += 4) {
            const AxisTap& column = columns[static_cast<std::size_t>(x)];
            if (!column.inside) continue;
            const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(column.index - job.src.x) * 4;
            if (column.t == 0 && row.t == 0)
                drawExactPixel<Normal>(p, r0 + offset, job.k, job.mode);
            else
                drawPixel<Normal>(p, r0 + offset, r1 + offset, column.t, row.t, job.k, job.mode);
        }
    }
}

// The source rectangle within the frame, the canvas area a placement reaches within `canvas`, the
// inverse placement and the opacity; none when nothing would be drawn.
struct DrawSetup {
    PixelRect src;
    PixelRect area;
    AffineTransform inv;
    float k = 0;
};

std::optional<DrawSetup> drawSetup(const PixelRect& canvas, const Frame& frame, const PixelRect& sourceRect,
                                   const AffineTransform& m, float alpha) {
    const PixelRect src = sourceRect.intersected({0, 0, frame.width, frame.height});
    if (src.empty() || canvas.empty() || !(alpha > 0) || frame.stride < frame.width * 4 ||
        frame.pixels.size() < static_cast<std::size_t>(frame.stride) * static_cast<std::size_t>(frame.height))
        return std::nullopt;
    const auto inverse = inverted(m);
    if (!inverse) return std::nullopt;
    const Rect placed = m.apply(Rect{double(src.x), double(src.y), double(src.width), double(src.height)});
    const PixelRect area = pixelRectAround(placed).grown(1).intersected(canvas);
    if (area.empty()) return std::nullopt;
    return DrawSetup{src, area, *inverse, std::min(alpha, 1.0f)};
}

}  // namespace

std::optional<AxisAlignedDraw> AxisAlignedDraw::prepare(const PixelRect& canvas, const Frame& frame,
                                                        const PixelRect& sourceRect, const AffineTransform& m,
                                                        float alpha, BlendMode mode) {
    AxisAlignedDraw draw;
    const auto setup = drawSetup(canvas, frame, sourceRect, m, alpha);
    if (!setup) return draw;  // draws nothing
    const AffineTransform& inv = setup->inv;
    if (inv.b != 0 || inv.c != 0) return std::nullopt;
    draw.frame_ = &frame;
    draw.src_ = setup->src;
    draw.area_ = setup->area;
    draw.k_ = setup->k;
    draw.mode_ = mode;
    const PixelRect& area = draw.area_;
    draw.columns_.resize(static_cast<std::size_t>(area.width));
    draw.rows_.resize(static_cast<std::size_t>(area.height));
    // The terms the general loop adds for the other axis are zero here (inv.c * cy and the steps of v
    // by inv.b), and adding a zero leaves a position as it is.
    double u = inv.a * (area.x + 0.5) + inv.c * (area.y + 0.5) + inv.tx - 0.5;
    for (int x = 0; x < area.width; ++x, u += inv.a)
        draw.columns_[static_cast<std::size_t>(x)] = axisTap(u, draw.src_.x, draw.src_.right());
    for (int y = area.y; y < area.bottom(); ++y)
        draw.rows_[static_cast<std::size_t>(y - area.y)] =
            axisTap(inv.b * (area.x + 0.5) + inv.d * (y + 0.5) + inv.ty - 0.5, draw.src_.y, draw.src_.bottom());
    return draw;
}

void AxisAlignedDraw::draw(RgbaImage& target, int y0, int y1) const {
    y0 = std::max(y0, area_.y);
    y1 = std::min(y1, area_.bottom());
    if (!frame_ || y0 >= y1) return;
    const AffineTransform unused{};
    const DrawJob job{target, *frame_, src_, area_, unused, k_, mode_};
    if (mode_ == BlendMode::normal)
        drawAxisAlignedRows<true>(job, columns_, rows_, y0, y1);
    else
        drawAxisAlignedRows<false>(job, columns_, rows_, y0, y1);
}

bool AxisAlignedDraw::coversAsIs(const PixelRect& canvas) const {
    if (!frame_ || mode_ != BlendMode::normal || k_ != 1.0f || area_ != canvas) return false;
    for (std::size_t x = 0; x < columns_.size(); ++x)
        if (!columns_[x].inside || columns_[x].t != 0 || columns_[x].index != columns_[0].index + static_cast<int>(x))
            return false;
    for (std::size_t y = 0; y < rows_.size(); ++y)
        if (!rows_[y].inside || rows_[y].t != 0 || rows_[y].index != rows_[0].index + static_cast<int>(y))
            return false;
    return true;
}

void AxisAlignedDraw::drawOverBlack(RgbaImage& target, int y0, int y1) const {
    // Over (0, 0, 0, 1) at full opacity the normal mode gives s + (0, 0, 0, 1) * (1 - s.a): the colour
    // channels as they are and an alpha of s.a + (1 - s.a). A pixel with no alpha leaves the black,
    // which is what that gives for it too (its colour channels are 0 * 0).
    const float* unit = unitFloatOfByte();
    for (int y = std::max(y0, area_.y); y < std::min(y1, area_.bottom()); ++y) {
        const int iy = rows_[static_cast<std::size_t>(y - area_.y)].index;
        const std::uint8_t* q = frame_->pixels.data() + static_cast<std::size_t>(iy) * frame_->stride +
                                static_cast<std::size_t>(columns_[0].index) * 4;
        float* p = target.row(y) + static_cast<std::size_t>(area_.x - target.extent().x) * 4;
        for (int x = 0; x < area_.width; ++x, p += 4, q += 4) {
            const float a = unit[q[3]];
            p[0] = unit[q[2]] * a;
            p[1] = unit[q[1]] * a;
            p[2] = unit[q[0]] * a;
            p[3] = a + (1 - a);
        }
    }
}

void drawFrame(RgbaImage& target, const Frame& frame, const PixelRect& sourceRect, const AffineTransform& m,
               float alpha, BlendMode mode, TileWorkers& workers, bool axisShortcut) {
    if (axisShortcut)
        if (const auto draw = AxisAlignedDraw::prepare(target.extent(), frame, sourceRect, m, alpha, mode)) {
            if (!draw->drawsNothing())
                workers.forRows(draw->area().y, draw->area().bottom(), [&](int y0, int y1) { draw->draw(target, y0, y1); });
            return;
        }
    const auto setup = drawSetup(target.extent(), frame, sourceRect, m, alpha);
    if (!setup) return;
    const DrawJob job{target, frame, setup->src, setup->area, setup->inv, setup->k, mode};
    const RgbaImage& source = convertedSource(frame, setup->src, workers);
    if (mode == BlendMode::normal)
        workers.forRows(setup->area.y, setup->area.bottom(),
                        [&](int y0, int y1) { drawRows<true>(job, source, y0, y1); });
    else
        workers.forRows(setup->area.y, setup->area.bottom(),
                        [&](int y0, int y1) { drawRows<false>(job, source, y0, y1); });
}

}  // namespace klavora::editor::render
