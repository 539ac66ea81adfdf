// The effect kinds' picture operations: neutral settings leave a picture alone, every kind acts when
// set, the directions users expect, bad inputs leave the picture as it came, and a look-up table
// drawn through a timeline gives the pixels of ffmpeg's lut3d filter on the same frames.

#include "KlavoraEditor/engine/render/EffectImageOperations.h"
#include "KlavoraEditor/engine/render/ImageOperations.h"
#include "KlavoraEditor/engine/render/KernelTableStore.h"
#include "KlavoraEditor/engine/render/tests/RenderTestMedia.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace klavora::editor::render {
namespace {

TileWorkers& workers() {
    static TileWorkers pool(4);
    return pool;
}

// Opaque hues across, brightness down, a grey column at the left.
RgbaImage testPicture() {
    RgbaImage image({0, 0, 48, 32});
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            float* p = image.row(y) + x * 4;
            const float v = 0.1f + 0.85f * static_cast<float>(y) / 31;
            if (x < 6) {
                p[0] = p[1] = p[2] = v;
            } else {
                const float h = static_cast<float>(x - 6) / 42 * 6;
                p[0] = v * std::clamp(std::abs(h - 3) - 1, 0.0f, 1.0f);
                p[1] = v * std::clamp(2 - std::abs(h - 2), 0.0f, 1.0f);
                p[2] = v * std::clamp(2 - std::abs(h - 4), 0.0f, 1.0f);
            }
            p[3] = 1;
        }
    return image;
}

double meanDifference(const RgbaImage& a, const RgbaImage& b) {
    double sum = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            const Rgba p = a.at(x, y), q = b.at(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) + std::abs(p.a - q.a);
        }
    return sum / (48 * 32 * 4);
}

bool premultipliedAndFinite(const RgbaImage& image) {
    for (int y = image.extent().y; y < image.extent().bottom(); ++y)
        for (int x = image.extent().x; x < image.extent().right(); ++x) {
            const Rgba p = image.at(x, y);
            for (float c : {p.r, p.g, p.b})
                if (!std::isfinite(c) || c < 0 || c > p.a + 1e-5f) return false;
            if (!(p.a >= 0 && p.a <= 1)) return false;
        }
    return true;
}

Effect effectOf(const std::string& type, std::map<std::string, double> numbers,
                std::map<std::string, std::string> texts = {}) {
    Effect e{"E", type, true, {}, 2};
    for (const auto& [key, v] : numbers) e.params[key].value = v;
    for (const auto& [key, t] : texts) e.params[key].string = t;
    return e;
}

RgbaImage applied(const Effect& effect, std::int64_t frame = 0) {
    const EffectRule& rule = effectRegistry().at(effect.type);
    return rule.apply(testPicture(), effectParameterValues(effect, frame, rule), workers());
}

std::string writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
    return path.string();
}

// A 9-point cube that swaps red and blue and lifts green along a curve.
std::string cubeText() {
    std::string text = "TITLE \"swap\"\nLUT_3D_SIZE 9\n";
    for (int b = 0; b < 9; ++b)
        for (int g = 0; g < 9; ++g)
            for (int r = 0; r < 9; ++r) {
                const double R = r / 8.0, G = g / 8.0, B = b / 8.0;
                text += std::to_string(B * 0.9 + 0.05) + " " + std::to_string(std::sqrt(G)) + " " +
                        std::to_string(R * R) + "\n";
            }
    return text;
}

TEST(EffectOperations, EveryKindIsNeutralAtItsDefaultsAndActsWhenSet) {
    testsupport::TempDir dir;
    const std::string cube = writeFile(dir.path() / "look.cube", cubeText());
    const std::string curve = R"({"luma":[{"x":0,"y":0.2},{"x":1,"y":0.9}]})";
    const std::string hue = R"({"hue":[{"x":0,"y":0.9},{"x":0.5,"y":0.5}],"saturation":[{"x":0.3,"y":0.1}]})";
    const struct {
        std::string type;
        std::map<std::string, double> numbers;
        std::map<std::string, std::string> texts;
    } cases[] = {
        {"grade.exposure", {{"stops", 1}}, {}},
        {"grade.contrast", {{"contrast", 60}}, {}},
        {"grade.saturation", {{"saturation", -80}}, {}},
        {"grade.whiteBalance", {{"temperature", 3000}, {"tint", 40}}, {}},
        {"grade.highlightShadow", {{"highlights", -60}, {"shadows", 70}}, {}},
        {"grade.blackWhitePoint", {{"blacks", 50}, {"whites", 50}}, {}},
        {"grade.vibrance", {{"vibrance", 80}}, {}},
        {"grade.wheels", {{"shadowsX", 60}, {"midtonesBrightness", 40}, {"highlightsY", -50}}, {}},
        {"grade.hueCurves", {}, {{"shape", hue}}},
        {"grade.toneCurves", {}, {{"shape", curve}}},
        {"grade.lut", {}, {{"path", cube}}},
        {"texture.clarity", {{"localContrast", 100}, {"hazeRemoval", 60}}, {}},
        {"defocus.gaussian", {{"blurRadius", 4}}, {}},
        {"texture.sharpen", {{"strength", 200}}, {}},
        {"texture.denoise", {{"strength", 100}}, {}},
        {"defocus.motion", {{"streakLength", 6}, {"streakAngle", 20}}, {}},
        {"finish.grain", {{"strength", 100}}, {}},
        {"finish.vignette", {{"strength", 100}, {"size", 0}}, {}},
        {"finish.glow", {{"strength", 100}, {"cutoff", 30}, {"haloRadius", 4}}, {}},
        {"matte.chroma", {{"range", 60}}, {}},
    };
    std::set<std::string> covered;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        covered.insert(c.type);
        EXPECT_LT(meanDifference(applied(effectOf(c.type, {})), testPicture()), 1e-6);
        const RgbaImage out = applied(effectOf(c.type, c.numbers, c.texts));
        EXPECT_EQ(out.extent(), testPicture().extent());
        EXPECT_TRUE(premultipliedAndFinite(out));
        EXPECT_GT(meanDifference(out, testPicture()), 0.004);
    }
    // Every source-stage kind of the catalogue is drawn; placed kinds are left to the layer renderer.
    for (const auto& [id, rule] : effectRegistry()) {
        if (rule.stage() == EffectStage::source) EXPECT_TRUE(covered.count(id)) << id;
        else EXPECT_LT(meanDifference(applied(effectOf(id, {{"opacity", 100}, {"shutterAngle", 360}})), testPicture()), 1e-6);
    }
}

TEST(EffectOperations, ValuesActTheWayTheirNamesSay) {
    // Out-of-range values are held to the knob's range: contrast far below -100 is a flat mid grey.
    const RgbaImage flat = applied(effectOf("grade.contrast", {{"contrast", -1e9}}));
    EXPECT_NEAR(flat.at(40, 3).r, 0.5, 1e-5);
    EXPECT_NEAR(flat.at(10, 30).b, 0.5, 1e-5);
    const RgbaImage grey = applied(effectOf("grade.saturation", {{"saturation", -100}}));
    EXPECT_NEAR(grey.at(20, 20).r, grey.at(20, 20).b, 1e-5);
    const RgbaImage nan = applied(effectOf("grade.exposure", {{"stops", std::nan("")}}));
    EXPECT_TRUE(premultipliedAndFinite(nan));

    // A warm light (3000 K) is neutralised by cooling the picture; a cold one by warming it.
    const Rgba warm = applied(effectOf("grade.whiteBalance", {{"temperature", 3000}})).at(2, 20);
    const Rgba cold = applied(effectOf("grade.whiteBalance", {{"temperature", 12000}})).at(2, 20);
    EXPECT_LT(warm.r, warm.b);
    EXPECT_GT(cold.r, cold.b);

    // A positive vignette darkens the corners and leaves the centre.
    const RgbaImage vignette = applied(effectOf("finish.vignette", {{"strength", 100}}));
    EXPECT_LT(vignette.at(0, 31).r, testPicture().at(0, 31).r * 0.7f);
    EXPECT_NEAR(vignette.at(24, 16).g, testPicture().at(24, 16).g, 1e-4);

    // The key takes the green screen out and keeps red and grey.
    const RgbaImage keyed = applied(effectOf("matte.chroma", {{"range", 40}, {"screenHue", 120}}));
    const int green = 6 + 14, red = 6;
    EXPECT_LT(keyed.at(green, 28).a, 0.05f);
    EXPECT_GT(keyed.at(red, 28).a, 0.95f);
    EXPECT_GT(keyed.at(2, 28).a, 0.95f);

    // A streak at 90 degrees runs up and down, not sideways, and keeps the light it spreads.
    RgbaImage dot = solidColor({0, 0, 0, 1}, {0, 0, 21, 21});
    dot.row(10)[10 * 4] = 1;
    const EffectRule& motion = effectRegistry().at("defocus.motion");
    const RgbaImage streak = motion.apply(
        dot, effectParameterValues(effectOf("defocus.motion", {{"streakLength", 5}, {"streakAngle", 90}}), 0, motion),
        workers());
    EXPECT_GT(streak.at(10, 6).r, 0.05f);
    EXPECT_GT(streak.at(10, 14).r, 0.05f);
    EXPECT_FLOAT_EQ(streak.at(6, 10).r, 0);
    float spread = 0;
    for (int y = 0; y < 21; ++y) spread += streak.at(10, y).r;
    EXPECT_NEAR(spread, 1, 1e-4);

    // Grain changes with the frame; the same frame gives the same picture.
    const Effect grain = effectOf("finish.grain", {{"strength", 80}});
    EXPECT_LT(meanDifference(applied(grain, 3), applied(grain, 3)), 1e-9);
    EXPECT_GT(meanDifference(applied(grain, 3), applied(grain, 4)), 1e-3);
}

TEST(EffectOperations, UnreadableInputsLeaveThePictureAsItCame) {
    testsupport::TempDir dir;
    const std::string broken = writeFile(dir.path() / "broken.cube", "LUT_3D_SIZE 2\n0 0 0\n1 1\n");
    for (const Effect& e : {effectOf("grade.lut", {}, {{"path", broken}}),
                            effectOf("grade.lut", {}, {{"path", (dir.path() / "missing.cube").string()}}),
                            effectOf("grade.toneCurves", {}, {{"shape", "{not json"}}),
                            effectOf("grade.hueCurves", {}, {{"shape", "[1,2]"}}),
                            effectOf("grade.lut", {{"mix", 0}}, {{"path", writeFile(dir.path() / "ok.cube", cubeText())}})}) {
        SCOPED_TRACE(e.type);
        EXPECT_LT(meanDifference(applied(e), testPicture()), 1e-6);
    }
}

// Tone curves, hue qualifiers and cubes are built once per setting and kept in their stores; a cube
// file written anew (a new modification time) is read again.
TEST(EffectOperations, GradeTablesAreBuiltOncePerSettingInTheirStores) {
    testsupport::TempDir dir;
    const std::string cube = writeFile(dir.path() / "look.cube", cubeText());
    const std::string curve = R"({"luma":[{"x":0,"y":0.1},{"x":1,"y":0.8}]})";
    const std::string hue = R"({"hue":[{"x":0,"y":0.7},{"x":0.5,"y":0.5}]})";
    std::map<std::string, int> builds;
    auto count = [&](const char* store) {
        return [&builds, store](const std::string& key) { ++builds[std::string(store) + " " + key]; };
    };
    toneCurveTables().setBuiltObserver(count("tone"));
    hueQualifierTables().setBuiltObserver(count("hue"));
    lookupCubeTables().setBuiltObserver(count("cube"));

    const Effect effects[] = {effectOf("grade.toneCurves", {}, {{"shape", curve}}),
                              effectOf("grade.hueCurves", {}, {{"shape", hue}}),
                              effectOf("grade.lut", {{"mix", 100}}, {{"path", cube}})};
    std::vector<RgbaImage> first;
    for (const Effect& e : effects) first.push_back(applied(e, 0));
    for (std::size_t i = 0; i < std::size(effects); ++i) {
        SCOPED_TRACE(effects[i].type);
        EXPECT_GT(meanDifference(first[i], testPicture()), 1e-3);
        EXPECT_LT(meanDifference(applied(effects[i], 1), first[i]), 1e-9);
    }
    EXPECT_EQ(builds.size(), 3u);
    EXPECT_EQ(builds["tone " + curve], 1);
    EXPECT_EQ(builds["hue " + hue], 1);
    EXPECT_TRUE(toneCurveTables().contains(curve));
    EXPECT_TRUE(hueQualifierTables().contains(hue));

    // The same path with other contents: the next frame reads the new table.
    std::string inverted = "LUT_3D_SIZE 2\n";
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r) inverted += std::to_string(1 - r) + " " + std::to_string(1 - g) + " " + std::to_string(1 - b) + "\n";
    writeFile(cube, inverted);
    std::filesystem::last_write_time(cube, std::filesystem::last_write_time(cube) + std::chrono::seconds(5));
    const RgbaImage after = applied(effects[2], 2);
    const Rgba grey = testPicture().at(0, 0), turned = after.at(0, 0);
    EXPECT_NEAR(turned.r, 1 - grey.r, 1e-4);
    EXPECT_EQ(builds.size(), 4u);

    for (auto* store : {&hueQualifierTables(), &lookupCubeTables()}) store->setBuiltObserver({});
    toneCurveTables().setBuiltObserver({});
}

TEST(EffectReference, LookUpTableMatchesFfmpegLut3d) {
    testsupport::TempDir dir;
    const std::string movie = rendertest::makeMovie(dir.path(), "a", "testsrc2", 1);
    const std::string cube = writeFile(dir.path() / "look.cube", cubeText());

    Timeline timeline;
    timeline.id = "t";
    timeline.fps = 30;
    timeline.width = 320;
    timeline.height = 240;
    Clip clip = rendertest::videoClip("c", "a", 0, 30);
    clip.effects = std::vector<Effect>{effectOf("grade.lut", {{"mix", 100}}, {{"path", cube}})};
    timeline.tracks = {rendertest::videoTrack("v1", {clip})};
    const ComposedTimeline composed = rendertest::compose(timeline, {{"a", movie}}, dir.path() / "derived");

    const std::filesystem::path reference = dir.path() / "reference.rgb";
    testsupport::run_ffmpeg({"-i", movie, "-vf",
                             "sws_flags=bilinear;[0:v]format=gbrp,lut3d=file=" + cube + ":interp=tetrahedral,format=rgb24",
                             "-frames:v", "30", "-f", "rawvideo", "-pix_fmt", "rgb24", reference.string()});
    std::ifstream in(reference, std::ios::binary);
    const std::vector<std::uint8_t> frames{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(frames.size(), 320u * 240 * 3 * 30);

    platform::media::ffmpeg::FfmpegFrameSource source;
    FrameCompositor compositor(std::make_shared<TileWorkers>(4));
    // Both sides decode the same file and interpolate the same lattice; what differs is 8-bit rounding
    // in the filter and the chroma interpolation along the pattern's sharp colour edges.
    for (std::int64_t frame : {0, 17}) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        auto drawn = rendertest::renderFrame(composed, frame, 30, source, compositor);
        ASSERT_TRUE(drawn);
        const std::uint8_t* rgb = frames.data() + static_cast<std::size_t>(frame) * 320 * 240 * 3;
        double sum = 0;
        std::size_t far = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const std::uint8_t* p = drawn->pixels.data() + static_cast<std::size_t>(y) * drawn->stride + x * 4;
                const std::uint8_t* r = rgb + (static_cast<std::size_t>(y) * 320 + x) * 3;
                for (int d : {std::abs(p[2] - r[0]), std::abs(p[1] - r[1]), std::abs(p[0] - r[2])}) {
                    sum += d;
                    if (d > 24) ++far;
                }
            }
        EXPECT_LT(sum / (320.0 * 240 * 3), 1.5);
        EXPECT_LT(static_cast<double>(far) / (320.0 * 240 * 3), 0.02);
    }
}

}  // namespace
}  // namespace klavora::editor::render
