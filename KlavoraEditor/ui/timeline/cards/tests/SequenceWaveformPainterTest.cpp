// The waveform silhouette: full-scale and silent peaks, overload marks, the trimmed source range,
// the gain rule and the fade shapes of the gain curve.
#include "KlavoraEditor/ui/timeline/cards/SequenceWaveformPainter.h"
#include "KlavoraEditor/ui/timeline/cards/tests/CardsTestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>

namespace klavora::editor {
namespace {

using namespace cardtest;

const WaveformInk kInk{QColor(0, 0, 255), QColor(0, 255, 0), QColor(255, 0, 0)};

// Paints into a 100 x 40 band at (10, 10) of a white image.
QImage painted(const std::vector<float>& peaks, const Clip& clip, QRectF band = QRectF(10, 10, 100, 40)) {
    app();
    QImage image = canvas(140, 70);
    QPainter painter(&image);
    SequenceWaveformPainter::paint(peaks, clip, kInk, painter, band);
    return image;
}

// The topmost row at column x that the silhouette (its body or its outline) reaches, or the image height.
int topOfColumn(const QImage& image, int x) {
    for (int y = 0; y < image.height(); ++y)
        if (image.pixelColor(x, y) == QColor(0, 0, 255) || image.pixelColor(x, y) == QColor(0, 255, 0)) return y;
    return image.height();
}

TEST(SequenceWaveformPainter, FullScaleFillsTheBandAndGainPastItMarksOverload) {
    const Clip clip = makeClip("c", 0, 100, MediaKind::audio);
    const QImage full = painted(std::vector<float>(100, 0.0f), clip);
    EXPECT_EQ(topOfColumn(full, 50), 11);  // height 39 from the bottom edge at 50
    EXPECT_EQ(full.pixelColor(50, 8), QColor(Qt::white));
    EXPECT_EQ(full.pixelColor(50, 45), QColor(0, 0, 255));
    EXPECT_NE(full.pixelColor(50, 10), QColor(255, 0, 0));  // no overload at unity gain

    Clip loud = clip;
    loud.volume = 2;
    const QImage marked = painted(std::vector<float>(100, 0.0f), loud);
    EXPECT_EQ(marked.pixelColor(50, 10), QColor(255, 0, 0));
    EXPECT_EQ(marked.pixelColor(50, 11), QColor(255, 0, 0));

    // Silence lies on a flat line half a point above the bottom edge.
    const QImage silent = painted(std::vector<float>(100, 1.0f), clip);
    EXPECT_GE(topOfColumn(silent, 50), 49);
    EXPECT_EQ(silent.pixelColor(50, 30), QColor(Qt::white));

    // Too small a band draws nothing.
    const QImage none = painted(std::vector<float>(100, 0.0f), clip, QRectF(10, 10, 2, 40));
    EXPECT_EQ(none.pixelColor(11, 30), QColor(Qt::white));
}

TEST(SequenceWaveformPainter, ShowsOnlyTheTrimmedSourceRange) {
    // 4,000 peaks over trimStart 100 + span 200 + trimEnd 100: peaks 1,000 ... 2,999 are shown.
    std::vector<float> peaks(4000, 1.0f);
    for (int i = 1000; i < 2000; ++i) peaks[static_cast<std::size_t>(i)] = 0.0f;  // the first half of the shown range is loud
    Clip clip = makeClip("c", 0, 200, MediaKind::audio);
    clip.trimStartFrame = 100;
    clip.trimEndFrame = 100;
    const QImage image = painted(peaks, clip);
    EXPECT_EQ(topOfColumn(image, 20), 11);
    EXPECT_GE(topOfColumn(image, 90), 49);

    // Half as many frames at speed 2 cover the same source span.
    Clip fast = makeClip("c", 0, 100, MediaKind::audio);
    fast.speed = 2;
    fast.trimStartFrame = 100;
    fast.trimEndFrame = 100;
    const QImage quick = painted(peaks, fast);
    EXPECT_EQ(topOfColumn(quick, 20), 11);
    EXPECT_GE(topOfColumn(quick, 90), 49);
}

TEST(SequenceWaveformPainter, GainRuleAndFadeShapes) {
    EXPECT_DOUBLE_EQ(SequenceWaveformPainter::gainUnits(0), -1.2);
    EXPECT_DOUBLE_EQ(SequenceWaveformPainter::gainUnits(1e-4), -1.2);  // -80 dB
    EXPECT_DOUBLE_EQ(SequenceWaveformPainter::gainUnits(10), 0.3);      // +20 dB
    EXPECT_NEAR(SequenceWaveformPainter::gainUnits(0.5), 20 * std::log10(0.5) / 50, 1e-12);

    Clip clip = makeClip("c", 0, 100, MediaKind::audio);
    clip.fadeInFrames = 10;
    const auto factorAt = [](double units) { return std::pow(10.0, units * 50 / 20); };
    clip.fadeInInterpolation = Interpolation::smooth;
    auto smooth = SequenceWaveformPainter::gainCurve(clip, 0, 11, 1);
    EXPECT_NEAR(factorAt(smooth[5]), 0.5, 1e-9);
    EXPECT_NEAR(factorAt(smooth[2]), 0.104, 1e-9);
    clip.fadeInInterpolation = Interpolation::linear;
    auto linear = SequenceWaveformPainter::gainCurve(clip, 0, 11, 1);
    EXPECT_NEAR(factorAt(linear[5]), 0.5, 1e-9);
    EXPECT_NEAR(factorAt(linear[2]), 0.2, 1e-9);
    EXPECT_DOUBLE_EQ(linear[0], -1.2);  // silent at the very start

    // Volume keys: hold keeps the first value until the next key.
    Clip keyed = makeClip("k", 0, 100, MediaKind::audio);
    keyed.volumeTrack = ScalarSeries{{{0, -20, Interpolation::hold}, {50, 0, Interpolation::linear}}};
    auto held = SequenceWaveformPainter::gainCurve(keyed, 0, 101, 1);
    EXPECT_NEAR(held[49], -20.0 / 50, 1e-9);
    EXPECT_NEAR(held[50], 0, 1e-9);
    EXPECT_NEAR(held[100], 0, 1e-9);
}

}  // namespace
}  // namespace klavora::editor
