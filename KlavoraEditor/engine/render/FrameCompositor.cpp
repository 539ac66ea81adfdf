#include "KlavoraEditor/engine/render/FrameCompositor.h"

#include "KlavoraEditor/engine/render/ImageOperations.h"
#include "KlavoraEditor/engine/render/LayerGeometry.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace klavora::editor::render {

using platform::media::FrameRequest;
using platform::media::VideoFrame;

FrameCompositor::FrameCompositor(std::shared_ptr<TileWorkers> workers, std::shared_ptr<TitleRasterizer> titles)
    : workers_(std::move(workers)), titles_(std::move(titles)) {
    if (!workers_) workers_ = std::make_shared<TileWorkers>();
}

std::int64_t FrameCompositor::frameIndex(const platform::media::MediaTime& time, std::int64_t fps) {
    const double product = time.seconds() * static_cast<double>(fps);
    if (!std::isfinite(product)) return 0;
    return static_cast<std::int64_t>(std::clamp(std::round(product), 0.0, 100'000'000.0));
}

std::shared_ptr<const VideoFrame> FrameCompositor::topmostSourceFrame(const std::vector<RenderLayerPlan>& layers,
                                                                      std::int64_t frame,
                                                                      const SourceFrameLookup& sourceFrame,
                                                                      bool coverageTest) {
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        if (!it->clip) continue;
        const Clip& clip = *it->clip;
        if (coverageTest && !(clip.startFrame <= frame && frame < clip.startFrame + clip.durationFrames)) continue;
        if (!(layerOpacity(clip, frame) > 0)) continue;
        if (const auto* track = std::get_if<RenderLayerPlan::TrackSource>(&it->source)) {
            if (auto found = sourceFrame(track->trackID)) return found;
        } else if (const auto* group = std::get_if<RenderLayerPlan::GroupSource>(&it->source)) {
            if (auto found = topmostSourceFrame(group->children, frame, sourceFrame, true)) return found;
        }
    }
    return nullptr;
}

RgbaImage FrameCompositor::takeCanvas() {
    std::lock_guard lock(canvasMutex_);
    if (canvases_.empty()) return {};
    RgbaImage canvas = std::move(canvases_.back());
    canvases_.pop_back();
    return canvas;
}

void FrameCompositor::returnCanvas(RgbaImage canvas) {
    std::lock_guard lock(canvasMutex_);
    if (canvases_.size() < 2) canvases_.push_back(std::move(canvas));
}

namespace {

bool opaque(const VideoFrame& frame, TileWorkers& workers) {
    std::atomic<bool> seeThrough{false};
    workers.forRows(0, frame.height, [&](int y0, int y1) {
        for (int y = y0; y < y1 && !seeThrough.load(std::memory_order_relaxed); ++y) {
            const std::uint8_t* p = frame.pixels.data() + static_cast<std::size_t>(y) * frame.stride + 3;
            std::uint8_t all = 255;
            for (int x = 0; x < frame.width; ++x) all &= p[static_cast<std::size_t>(x) * 4];
            if (all != 255) seeThrough = true;
        }
    });
    return !seeThrough;
}

// The source picture as the output frame, when drawing it over black would give the same bytes: a
// canvas-sized picture that is opaque (or planar-only, which has no transparency). Null otherwise.
std::shared_ptr<VideoFrame> unchangedSource(const VideoFrame& source, const PixelRect& canvas, TileWorkers& workers) {
    if (source.width != canvas.width || source.height != canvas.height) return nullptr;
    if (source.pixels.empty()) return source.planar ? std::make_shared<VideoFrame>(source) : nullptr;
    if (source.stride < source.width * 4 ||
        source.pixels.size() < static_cast<std::size_t>(source.stride) * static_cast<std::size_t>(source.height) ||
        !opaque(source, workers))
        return nullptr;
    auto out = std::make_shared<VideoFrame>();
    out->width = source.width;
    out->height = source.height;
    out->stride = source.width * 4;
    out->pixels.resize(static_cast<std::size_t>(out->stride) * static_cast<std::size_t>(source.height));
    workers.forRows(0, source.height, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            std::memcpy(out->pixels.data() + static_cast<std::size_t>(y) * out->stride,
                        source.pixels.data() + static_cast<std::size_t>(y) * source.stride,
                        static_cast<std::size_t>(out->stride));
    });
    return out;
}

// Layers that draw straight onto the canvas, drawn a band of rows at a time from black to bytes, so
// each band stays in cache from the fill to the bytes: the same bits as filling the whole canvas,
// drawing each layer over it in turn and converting it.
std::shared_ptr<VideoFrame> drawBandByBand(const std::vector<AxisAlignedDraw>& draws, const PixelRect& canvas,
                                           TileWorkers& workers, platform::media::FramePool& frames) {
    auto out = frames.take(canvas.width, canvas.height);  // every row is written below
    // A few rows at a time, however many rows a worker takes (one thread takes them all).
    constexpr int kBandRows = 8;
    // A bottom layer that covers the canvas as it is replaces the black fill and its own drawing.
    const bool coveredAsIs = !draws.empty() && draws.front().coversAsIs(canvas);
    workers.forRows(canvas.y, canvas.bottom(), [&](int first, int last) {
        thread_local RgbaImage band;
        // Named through a reference: inside the workers' bands the thread-local name would mean theirs.
        RgbaImage& rows = band;
        for (int y0 = first; y0 < last; y0 += kBandRows) {
            const int y1 = std::min(last, y0 + kBandRows);
            rows.reshape({canvas.x, y0, canvas.width, y1 - y0});
            if (coveredAsIs) {
                draws.front().drawOverBlack(rows, y0, y1);
            } else {
                for (int y = y0; y < y1; ++y) {
                    float* p = rows.row(y);
                    for (int x = 0; x < canvas.width; ++x, p += 4) {
                        p[0] = p[1] = p[2] = 0;
                        p[3] = 1;
                    }
                }
            }
            for (std::size_t i = coveredAsIs ? 1 : 0; i < draws.size(); ++i) draws[i].draw(rows, y0, y1);
            for (int y = y0; y < y1; ++y)
                bytesOfRow(rows.row(y), out->pixels.data() + static_cast<std::size_t>(y - canvas.y) * out->stride,
                           canvas.width);
        }
    });
    return out;
}

}  // namespace

std::optional<std::int32_t> FrameCompositor::unchanged_source_track(
    const platform::media::VideoCompositionInstruction& instruction, const platform::media::MediaTime& time) const {
    const auto* recipe = dynamic_cast<const FrameRecipe*>(&instruction);
    if (!recipe) {
        if (instruction.required_source_track_ids.empty()) return std::nullopt;
        return instruction.required_source_track_ids.front();
    }
    return unchangedSourceTrack(recipe->layers, frameIndex(time, recipe->fps), recipe->pixelSize);
}

std::shared_ptr<const VideoFrame> FrameCompositor::render(const FrameRequest& request) {
    const auto* recipe = dynamic_cast<const FrameRecipe*>(request.instruction.get());
    SourceFrameLookup sourceFrame = [&request](std::int32_t trackID) -> std::shared_ptr<const VideoFrame> {
        const auto* ref = request.source(trackID);
        return ref ? ref->frame : nullptr;
    };
    if (!recipe) {
        const auto& ids = request.instruction ? request.instruction->required_source_track_ids
                                              : std::vector<std::int32_t>{};
        if (!ids.empty())
            if (auto frame = sourceFrame(ids.front())) return frame;
        throw RenderFault();
    }
    const std::int64_t frame = frameIndex(request.composition_time, recipe->fps);
    const platform::media::Size canvas = recipe->pixelSize;
    if (!(canvas.width >= 1) || !(canvas.height >= 1)) throw RenderFault();
    const PixelRect canvasRect{0, 0, int(std::lround(canvas.width)), int(std::lround(canvas.height))};
    if (const auto track = unchangedSourceTrack(recipe->layers, frame, canvas)) {
        // One opaque picture placed as it is: the bytes the full drawing would give, without it.
        if (const auto source = sourceFrame(*track))
            if (auto out = unchangedSource(*source, canvasRect, *workers_)) {
                out->color = source->color ? *source->color : platform::media::ColorDescription::bt709();
                return out;
            }
    }
    // The layers below draw BGRA pixels; a planar-only picture reaches here only through a caller
    // that misjudged the frame, which must not come out as a quietly black frame.
    for (const auto& ref : request.sources)
        if (ref.frame && ref.frame->pixels.empty() && ref.frame->planar) throw RenderFault();
    LayerStackRenderer renderer(*workers_, titles_.get());
    if (const auto direct = renderer.directDraws(recipe->layers, frame, sourceFrame, canvas)) {
        auto out = drawBandByBand(direct->draws, canvasRect, *workers_, frames_);
        const auto colour = topmostSourceFrame(recipe->layers, frame, sourceFrame);
        out->color = colour && colour->color ? *colour->color : platform::media::ColorDescription::bt709();
        return out;
    }
    RgbaImage base = takeCanvas();
    fillSolid(base, {0, 0, 0, 1}, canvasRect, *workers_);
    RgbaImage composed = renderer.composeLayers(recipe->layers, std::move(base), frame, false, sourceFrame, canvas);
    auto out = frameFromImage(composed, composed.extent().width > 0 ? canvasRect : PixelRect{}, *workers_);
    returnCanvas(std::move(composed));
    const auto colour = topmostSourceFrame(recipe->layers, frame, sourceFrame);
    out->color = colour && colour->color ? *colour->color : platform::media::ColorDescription::bt709();
    return out;
}

}  // namespace klavora::editor::render
