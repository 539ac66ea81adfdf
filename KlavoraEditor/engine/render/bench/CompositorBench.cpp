// A 1920x1080 frame of four layers (opacity, crop, a placement matrix, a blend mode) drawn by the
// compositor, beside a plain premultiplied source-over of the same four pictures as one simple loop;
// and one 1920x1080 picture through each effect kind at settings that change it.

#include "KlavoraEditor/engine/render/EffectRegistry.h"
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

// Kinds without a file or curve text; each with values that make it work.
const std::vector<std::pair<std::string, std::map<std::string, double>>>& effectSettings() {
    static const std::vector<std::pair<std::string, std::map<std::string, double>>> settings = {
        {"grade.exposure", {{"stops", 1}}},          {"grade.contrast", {{"contrast", 40}}},
        {"grade.saturation", {{"saturation", 40}}},  {"grade.whiteBalance", {{"temperature", 4000}}},
        {"grade.highlightShadow", {{"shadows", 50}}}, {"grade.blackWhitePoint", {{"blacks", 30}}},
        {"grade.vibrance", {{"vibrance", 50}}},      {"grade.wheels", {{"midtonesX", 40}}},
        {"texture.clarity", {{"localContrast", 60}}}, {"defocus.gaussian", {{"blurRadius", 20}}},
        {"texture.sharpen", {{"strength", 100}}},    {"texture.denoise", {{"strength", 60}}},
        {"defocus.motion", {{"streakLength", 40}, {"streakAngle", 30}}},
        {"finish.grain", {{"strength", 50}}},        {"finish.vignette", {{"strength", 50}}},
        {"finish.glow", {{"strength", 60}}},         {"matte.chroma", {{"range", 40}}},
    };
    return settings;
}

void BM_EffectOperation(benchmark::State& state) {
    TileWorkers workers(4);
    const auto& [kind, numbers] = effectSettings()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(kind);
    klavora::editor::Effect effect{"e", kind, true, {}, 2};
    for (const auto& [key, value] : numbers) effect.params[key].value = value;
    const EffectRule& rule = effectRegistry().at(kind);
    const EffectValues values = effectParameterValues(effect, 0, rule);
    const RgbaImage picture = imageFromFrame(*pattern(5), workers);
    for (auto _ : state) {
        RgbaImage out = rule.apply(picture, values, workers);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_EffectOperation)->DenseRange(0, 16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
