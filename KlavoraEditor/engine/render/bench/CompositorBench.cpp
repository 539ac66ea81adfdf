// A 1920x1080 frame of four layers (opacity, crop, a placement matrix, a blend mode) drawn by the
// compositor, beside a plain premultiplied source-over of the same four pictures as one simple loop.

#include "KlavoraEditor/engine/render/ImageOperations.h"
#include "KlavoraEditor/engine/render/LayerStackRenderer.h"

#include <benchmark/benchmark.h>

namespace {

using klavora::editor::Clip;
using klavora::editor::RenderLayerPlan;
using namespace klavora::editor::render;

constexpr int kW = 1920;
constexpr int kH = 1080;

std::shared_ptr<platform::media::VideoFrame> pattern(int seed) {
    auto f = std::make_shared<platform::media::VideoFrame>();
    f->width = kW;
    f->height = kH;
    f->stride = kW * 4;
    f->pixels.resize(static_cast<std::size_t>(kW) * kH * 4);
    for (std::size_t i = 0; i < f->pixels.size(); i += 4) {
        f->pixels[i] = static_cast<std::uint8_t>((i / 4 + seed * 37) % 251);
        f->pixels[i + 1] = static_cast<std::uint8_t>((i / 8 + seed * 11) % 241);
        f->pixels[i + 2] = static_cast<std::uint8_t>((i / 16) % 239);
        f->pixels[i + 3] = 255;
    }
    return f;
}

std::vector<RenderLayerPlan> fourLayers() {
    std::vector<RenderLayerPlan> layers;
    for (int i = 0; i < 4; ++i) {
        Clip c;
        c.id = "c" + std::to_string(i);
        c.durationFrames = 100;
        c.opacity = i == 0 ? 1.0 : 0.7;
        c.crop = klavora::editor::Crop{0.05, 0.05, 0.05, 0.05};
        c.transform = klavora::editor::Transform{0.5 + 0.05 * i, 0.5, 0.9, 0.9, i == 2 ? 5.0 : 0.0, false, false};
        if (i == 3) c.blendMode = klavora::editor::BlendMode::screen;
        layers.push_back(RenderLayerPlan{RenderLayerPlan::TrackSource{i + 1}, std::make_shared<const Clip>(c),
                                         {kW, kH}, {}, std::nullopt});
    }
    return layers;
}

void BM_Compositor(benchmark::State& state) {
    TileWorkers workers(static_cast<unsigned>(state.range(0)));
    std::vector<std::shared_ptr<platform::media::VideoFrame>> frames = {pattern(1), pattern(2), pattern(3), pattern(4)};
    const auto layers = fourLayers();
    SourceFrameLookup lookup = [&](std::int32_t id) -> std::shared_ptr<const platform::media::VideoFrame> {
        return frames[static_cast<std::size_t>(id - 1)];
    };
    // The canvas is reused from frame to frame, as FrameCompositor does.
    RgbaImage canvas;
    for (auto _ : state) {
        LayerStackRenderer renderer(workers);
        fillSolid(canvas, {0, 0, 0, 1}, {0, 0, kW, kH}, workers);
        canvas = renderer.composeLayers(layers, std::move(canvas), 0, false, lookup, {kW, kH});
        benchmark::DoNotOptimize(canvas.data());
    }
}
BENCHMARK(BM_Compositor)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Compositor_baseline(benchmark::State& state) {
    TileWorkers workers(1);
    std::vector<std::shared_ptr<platform::media::VideoFrame>> frames = {pattern(1), pattern(2), pattern(3), pattern(4)};
    std::vector<RgbaImage> pictures;
    for (const auto& f : frames) pictures.push_back(imageFromFrame(*f, workers));
    std::vector<float> out(static_cast<std::size_t>(kW) * kH * 4);
    for (auto _ : state) {
        for (std::size_t i = 0; i < out.size(); i += 4) {
            out[i] = out[i + 1] = out[i + 2] = 0;
            out[i + 3] = 1;
        }
        for (const RgbaImage& p : pictures) {
            const float* s = p.data();
            for (std::size_t i = 0; i < out.size(); i += 4) {
                const float k = 1 - s[i + 3] * 0.7f;
                for (int c = 0; c < 4; ++c) out[i + c] = s[i + c] * 0.7f + out[i + c] * k;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Compositor_baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
