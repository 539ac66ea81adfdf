// Clip cards painted into images: ink per appearance, the plate and well, outlines for selection and
// missing media, fades, the transition block, solid colours, and the name band's title, badge and
// speed tag.
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/UserDefaults.h"
#include "KlavoraEditor/ui/timeline/cards/CardInk.h"
#include "KlavoraEditor/ui/timeline/cards/CardLabels.h"
#include "KlavoraEditor/ui/timeline/cards/SequenceClipPainter.h"
#include "KlavoraEditor/ui/timeline/cards/tests/CardsTestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <functional>
#include <memory>

namespace klavora::editor {
namespace {

using namespace cardtest;

struct PaintedCard {
    QImage image = canvas();
    QRectF rect{20, 20, 200, 60};
};

// Paints one card of the clip at (20, 20, 200 x 60) in the dark appearance.
PaintedCard paintCard(const Clip& clip, const std::function<void(CardPaintJob&)>& setUp = {},
                      QRectF rect = QRectF(20, 20, 200, 60)) {
    app();
    PaintedCard out;
    out.rect = rect;
    EditorSession session{false, std::make_shared<MemoryUserDefaults>()};
    QPainter painter(&out.image);
    CardPaintJob job = CardPaintJob::make(clip, rect, CardInk::of(Appearance::Dark), painter);
    if (setUp) setUp(job);
    job.paint(session, clip);
    return out;
}

QColor at(const PaintedCard& card, double x, double y) { return card.image.pixelColor(static_cast<int>(x), static_cast<int>(y)); }

TEST(CardInk, ColoursFollowTheAppearance) {
    EXPECT_EQ(CardInk::of(Appearance::Dark).selection, QColor(245, 201, 71));
    EXPECT_EQ(CardInk::of(Appearance::Light).selection, QColor(173, 134, 0));
    const CardInk& dark = CardInk::of(Appearance::Dark);
    EXPECT_EQ(dark.laneColor(MediaKind::retiredAnimation), dark.laneColor(MediaKind::video));
    EXPECT_EQ(dark.laneColor(MediaKind::text), QColor(69, 58, 102));
    EXPECT_EQ(CardInk::of(Appearance::Light).laneColor(MediaKind::sequence), QColor(182, 192, 206));
    EXPECT_NEAR(dark.pictureFadeShade.alphaF(), 0.6, 0.01);
    EXPECT_NEAR(CardInk::of(Appearance::Light).soundFadeShade.alphaF(), 0.15, 0.01);
    EXPECT_EQ(&CardInk::of(Appearance::Dark), &dark);
}

TEST(CardLabels, TitlesComeFromTheFirstLineThatIsNotBlank) {
    const struct {
        QString text;
        QString title;
    } cases[] = {
        {"Interview", "Interview"},
        {"\n  \nSecond line\nThird", "Second line"},
        {"\t padded \t", "padded"},
        {QString::fromUtf8("one\u2028two"), "one"},
        {"\r\n", "\r\n"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cardTitle(c.text), c.title) << c.text.toStdString();
    EXPECT_EQ(nonEmptyLines("a\n\nb\x0b" "c").size(), 3u);

    app();
    CardLabels labels(QColor(Qt::white));
    const double width = labels.nameWidth("A clip name");
    EXPECT_GT(width, 0);
    EXPECT_EQ(width, std::ceil(width));
    EXPECT_TRUE(labels.linkedName.font.underline());
    EXPECT_FALSE(labels.name.font.underline());
}

TEST(SequenceClipPainter, PlateWellAndOutlines) {
    const CardInk& ink = CardInk::of(Appearance::Dark);
    const QColor plate = ink.laneColor(MediaKind::video);

    const PaintedCard resting = paintCard(makeClip("c", 0, 100));
    EXPECT_TRUE(near(at(resting, 120, 65), plate)) << describe(at(resting, 120, 65));
    EXPECT_TRUE(near(at(resting, 21, 65), plate)) << describe(at(resting, 21, 65));
    EXPECT_EQ(at(resting, 10, 65), QColor(Qt::white));

    // The selection outline is 2 points wide just inside the plate (plate left 20.5).
    const PaintedCard selected = paintCard(makeClip("c", 0, 100), [](CardPaintJob& j) { j.selected = true; });
    EXPECT_TRUE(near(at(selected, 21, 65), ink.selection)) << describe(at(selected, 21, 65));
    EXPECT_TRUE(near(at(selected, 120, 65), plate));

    // Missing: a red wash, a 1.5-point red outline, and the selection outline inside it.
    const PaintedCard missing = paintCard(makeClip("c", 0, 100), [](CardPaintJob& j) {
        j.selected = true;
        j.missing = true;
    });
    const QColor washed = at(missing, 120, 65);
    EXPECT_GT(washed.red(), plate.red() + 40) << describe(washed);
    EXPECT_TRUE(near(at(missing, 23, 65), ink.selection, 12)) << describe(at(missing, 23, 65));

    // Generating wins over missing: a light wash and no red outline.
    const PaintedCard generating = paintCard(makeClip("c", 0, 100), [](CardPaintJob& j) {
        j.missing = true;
        j.generating = true;
    });
    const QColor veiled = at(generating, 120, 65);
    EXPECT_GT(veiled.blue(), plate.blue()) << describe(veiled);
    EXPECT_LT(veiled.red(), 100) << describe(veiled);
    EXPECT_TRUE(near(at(generating, 21, 65), veiled, 6)) << describe(at(generating, 21, 65));
}

TEST(SequenceClipPainter, FadesShadeTheWellFromItsCorner) {
    const CardInk& ink = CardInk::of(Appearance::Dark);
    Clip clip = makeClip("c", 0, 100);
    clip.fadeInFrames = 50;  // the knee at the card's middle (x 120)
    const PaintedCard card = paintCard(clip);
    // Above the fade line near the left end: shaded; right of the knee: plain plate.
    const QColor shaded = at(card, 30, 40);
    const QColor plate = ink.laneColor(MediaKind::video);
    EXPECT_LT(shaded.blue(), plate.blue() - 20) << describe(shaded);
    EXPECT_TRUE(near(at(card, 180, 60), plate)) << describe(at(card, 180, 60));
    // Below the line near the corner the plate shows through.
    EXPECT_TRUE(near(at(card, 40, 78), plate, 4)) << describe(at(card, 40, 78));
}

TEST(SequenceClipPainter, SolidColourFillsTheWellAndTransitionsDrawABlock) {
    Clip solid = makeClip("c", 0, 100);
    solid.solidColorHex = "#ff0000";
    const PaintedCard red = paintCard(solid);
    EXPECT_EQ(at(red, 120, 65), QColor(255, 0, 0));
    EXPECT_FALSE(near(at(red, 120, 27), QColor(255, 0, 0), 30));  // the name band keeps the plate

    const CardInk& ink = CardInk::of(Appearance::Dark);
    Clip crossing = makeClip("c", 0, 100);
    crossing.incomingTransition = Transition{TransitionKind::crossDissolve, 10, {}};
    const PaintedCard block = paintCard(crossing);  // 20 points wide from x 20
    const QColor fill = at(block, 24, 70);
    EXPECT_TRUE(near(fill, QColor(46, 46, 47), 6)) << describe(fill);
    EXPECT_TRUE(near(at(block, 100, 70), ink.laneColor(MediaKind::video)));
}

TEST(SequenceClipPainter, NameBandShowsBadgeTagAndTitle) {
    const CardInk& ink = CardInk::of(Appearance::Dark);
    const QColor plate = ink.laneColor(MediaKind::video);
    auto bandHasInk = [&](const PaintedCard& card, double from, double to) {
        for (int x = static_cast<int>(from); x < static_cast<int>(to); ++x)
            for (int y = 22; y < 34; ++y)
                if (!near(card.image.pixelColor(x, y), plate, 10)) return true;
        return false;
    };

    Clip clip = makeClip("c", 0, 100);
    clip.speed = 2;
    const PaintedCard tagged = paintCard(clip, [](CardPaintJob& j) { j.syncOffset = 12; });
    // The badge is rightmost, red, ending trimReach + 2 points inside the band.
    EXPECT_TRUE(near(at(tagged, 210, 27), ink.alertTagFill, 8)) << describe(at(tagged, 210, 27));
    EXPECT_TRUE(bandHasInk(tagged, 30, 120));  // the name ("media-c")

    const PaintedCard plain = paintCard(makeClip("c", 0, 100));
    EXPECT_TRUE(near(at(plain, 210, 27), plate, 4)) << describe(at(plain, 210, 27));

    // 23 points for the name is too little: only the plate shows.
    const PaintedCard narrow = paintCard(makeClip("c", 0, 34), {}, QRectF(20, 20, 34, 60));
    EXPECT_FALSE(bandHasInk(narrow, 23, 51));
    // Labels never start left of the scroll offset + 6.
    const PaintedCard floored = paintCard(makeClip("c", 0, 100), [](CardPaintJob& j) { j.labelFloorX = 100; });
    EXPECT_FALSE(bandHasInk(floored, 23, 105));
    EXPECT_TRUE(bandHasInk(floored, 106, 200));
}

TEST(SequenceClipPainter, HandlesOfSelectedCards) {
    const CardInk& ink = CardInk::of(Appearance::Dark);
    const QColor plate = ink.laneColor(MediaKind::video);
    // A selected card without fades still shows its fade knee handles, trimReach + 8 = 13 points in.
    const PaintedCard selected = paintCard(makeClip("c", 0, 100), [](CardPaintJob& j) { j.selected = true; });
    const QColor knob = at(selected, 33, 37);
    EXPECT_GT(knob.red(), 200) << describe(knob);
    const PaintedCard resting = paintCard(makeClip("c", 0, 100));
    EXPECT_TRUE(near(at(resting, 33, 37), plate)) << describe(at(resting, 33, 37));

    // The trim grip at the hovered tail: a 3-point bar along the plate's right edge.
    const PaintedCard grip = paintCard(makeClip("c", 0, 100), [](CardPaintJob& j) { j.trimEnd = SequenceCardAnatomy::End::tail; });
    EXPECT_TRUE(near(at(grip, 218, 60), ink.selection, 6)) << describe(at(grip, 218, 60));
    EXPECT_TRUE(near(at(grip, 210, 60), plate));
}

}  // namespace
}  // namespace klavora::editor
