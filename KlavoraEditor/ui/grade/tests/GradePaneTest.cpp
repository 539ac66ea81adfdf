// The grade and effects panes over a real session whose clips show a movie made by ffmpeg, with
// the playback service drawing its frames: drags preview without undo and commit one named step,
// the curve editors edit the clips' curves over histograms of the frame under the playhead, and
// the panes follow the selection.

#include "KlavoraEditor/engine/composer/DefaultComposerServices.h"
#include "KlavoraEditor/engine/playback/PlaybackService.h"
#include "KlavoraEditor/engine/render/FrameCompositor.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"
#include "KlavoraEditor/ui/grade/CurvePadViews.h"
#include "KlavoraEditor/ui/grade/DockControls.h"
#include "KlavoraEditor/ui/grade/DragNumberField.h"
#include "KlavoraEditor/ui/grade/GradePane.h"
#include "KlavoraEditor/ui/grade/GradeSlider.h"
#include "KlavoraEditor/ui/grade/GradeWheelPad.h"
#include "KlavoraEditor/ui/grade/GradingWheel.h"
#include "KlavoraEditor/ui/grade/HueCurvesView.h"
#include "KlavoraEditor/ui/grade/KeyColourSampling.h"
#include "KlavoraEditor/ui/grade/ToneCurveView.h"
#include "KlavoraEditor/ui/grade/WheelBrightnessSlider.h"
#include "KlavoraEditor/ui/workspace/StageFrameView.h"
#include "KlavoraEditor/ui/workspace/WorkspacePanes.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_audio_source.h"
#include "platform/media/ffmpeg/ffmpeg_frame_source.h"
#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include "KlavoraEditor/ui/grade/tests/GradeTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using namespace gradeui;
using gradeui::viewtest::app;
using gradeui::viewtest::mouse;

template <class W>
W* named(QWidget* root, const QString& accessibleName) {
    for (W* w : root->findChildren<W*>())
        if (w->accessibleName() == accessibleName && w->isVisibleTo(root)) return w;
    return nullptr;
}

class GradePaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        movie = dir.path() / "green.mp4";
        testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=c=0x30B050:size=320x240:rate=30:duration=2", "-c:v",
                                 "libx264", "-pix_fmt", "yuv420p", movie.string()});
        auto asset = std::make_shared<LibraryAsset>();
        asset->id = "clip";
        asset->url = movie;
        asset->durationSeconds = 2;
        asset->sourceWidth = 320;
        asset->sourceHeight = 240;
        s().assignMediaManifest(nlohmann::json{
            {"version", 2},
            {"entries",
             {{{"id", "clip"}, {"type", "video"}, {"source", {{"external", {{"absolutePath", movie.string()}}}}}}}},
            {"folders", nlohmann::json::array()}});
        s().setMediaAssets({asset});
        s().editActiveTimeline([](Timeline& t) {
            t.width = 320;
            t.height = 240;
            t.tracks = {test_support::makeTrack("v", {})};
        });
        ids = s().placeAssets({asset, asset}, 0, 0, false, std::nullopt, {});
        ASSERT_EQ(ids.size(), 2u);
        s().lutLibraryRootOverride = dir.path() / "support";

        PlaybackBackend backend;
        backend.player.frames = std::make_shared<platform::media::ffmpeg::FfmpegFrameSource>();
        backend.player.sound = std::make_shared<platform::media::ffmpeg::FfmpegAudioSource>();
        backend.player.compositor = std::make_shared<render::FrameCompositor>(std::make_shared<render::TileWorkers>(2));
        backend.composer = std::make_shared<DefaultComposerServices>((dir.path() / "derived").string());
        backend.assets = std::make_shared<platform::media::ffmpeg::FfmpegAssetLoader>();
        service = std::make_shared<PlaybackService>(s(), backend);
        s().setPlaybackEngine(service);
        service->rebuild();
        ASSERT_TRUE(f.clock.pumpUntil([&] { return service->timelineItem().has_value(); }));
        f.undo->removeAllActions();
    }
    void TearDown() override {
        pane.reset();
        if (service) service->teardown();
    }

    EditorSession& s() { return *f.session; }
    void select(std::set<std::string> clipIds) {
        s().selectedClipIds.set(std::move(clipIds));
        settle();
    }
    // Twice: widgets a rebuild adds to a shown pane are shown by a queued call.
    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Waits for the pane's histogram requests to be answered.
    bool settleUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            QCoreApplication::processEvents();
            f.clock.advance(0.2);
        }
        return true;
    }
    template <class Pane>
    Pane& open() {
        pane.reset(new Pane(s()));
        pane->resize(380, 1000);
        pane->show();
        settle();
        return static_cast<Pane&>(*pane);
    }
    const Clip& clip(std::size_t i) { return *s().findClip(ids[i]); }
    const Effect* effect(std::size_t i, const std::string& type) { return firstEffect(clip(i), type); }
    double setting(std::size_t i, const std::string& type, const std::string& key) {
        const Effect* e = effect(i, type);
        return e && e->params.count(key) ? e->params.at(key).value.value_or(NAN) : NAN;
    }
    void commitOn(std::size_t i, const GradeEdits::Mutation& mutation) {
        GradeEdits::commitGradeEdit(s(), {ids[i]}, "setup", mutation);
        f.undo->removeAllActions();
        settle();
    }

    testsupport::TempDir dir;
    fs::path movie;
    test_support::SessionFixture f;
    std::shared_ptr<PlaybackService> service;
    std::vector<std::string> ids;
    std::unique_ptr<QWidget> pane;
};

TEST_F(GradePaneTest, SliderDragPreviewsWithoutUndoAndItsReleaseCommitsOneNamedStep) {
    select({ids[0], ids[1]});
    auto& grade = open<GradePane>();
    auto* exposure = named<GradeSlider>(&grade, "Exposure");
    ASSERT_NE(exposure, nullptr);
    const double mid = exposure->trackX(0.5), right = exposure->trackX(0.75);

    mouse(exposure, QEvent::MouseButtonPress, {mid, 11});
    mouse(exposure, QEvent::MouseMove, {right, 11});
    settle();
    // Live: both clips carry the value (rounded to 3 decimals), no undo step yet.
    EXPECT_NEAR(setting(0, "grade.exposure", "stops"), 2.0, 0.01);
    EXPECT_NEAR(setting(1, "grade.exposure", "stops"), 2.0, 0.01);
    EXPECT_EQ(f.undo->undoCount(), 0u);
    EXPECT_NEAR(exposure->value(), 2.0, 0.01);

    mouse(exposure, QEvent::MouseButtonRelease, {right, 11});
    settle();
    EXPECT_EQ(f.undo->undoCount(), 1u);
    EXPECT_EQ(f.undo->undoActionName(), "Adjust Exposure");
    auto* field = named<DragNumberField>(&grade, "Exposure");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text().toStdString(), "2.00 EV");
    // The header counts the applied correction.
    auto* badge = grade.findChild<QLabel*>("AppliedBadge");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text().toStdString(), "1 active");

    // Undo returns both clips to the state before the drag, not to the last live value.
    f.undo->undo();
    settle();
    EXPECT_FALSE(clip(0).effects.has_value());
    EXPECT_FALSE(clip(1).effects.has_value());
    EXPECT_EQ(named<DragNumberField>(&grade, "Exposure")->text().toStdString(), "0.00 EV");
}

TEST_F(GradePaneTest, WheelPadDragPreviewsAndCommitsOneStepAndResetRemovesTheGrade) {
    select({ids[0]});
    auto& grade = open<GradePane>();
    grade.setCorrection(GradeCorrection::wheels);
    settle();
    GradingWheel* shadows = grade.wheel(0);
    ASSERT_NE(shadows, nullptr);
    GradeWheelPad* pad = shadows->pad();
    const QPointF centre = pad->reticleCentre(0, 0), target = pad->reticleCentre(0.25, -0.5);

    mouse(pad, QEvent::MouseButtonPress, centre);
    mouse(pad, QEvent::MouseMove, target);
    settle();
    EXPECT_DOUBLE_EQ(setting(0, "grade.wheels", "shadowsX"), 25);
    EXPECT_DOUBLE_EQ(setting(0, "grade.wheels", "shadowsY"), -50);
    EXPECT_EQ(f.undo->undoCount(), 0u);
    mouse(pad, QEvent::MouseButtonRelease, target);
    settle();
    EXPECT_EQ(f.undo->undoCount(), 1u);
    EXPECT_EQ(f.undo->undoActionName(), "Adjust Shadows");
    EXPECT_EQ(shadows->strengthField()->text().toStdString(), "56%");
    ASSERT_TRUE(shadows->resetButton()->isVisible());

    // Brightness through the wheel's slider: its own named step.
    auto* brightness = shadows->brightnessSlider();
    mouse(brightness, QEvent::MouseButtonPress, {11, 3});
    mouse(brightness, QEvent::MouseButtonRelease, {11, 3});
    settle();
    EXPECT_DOUBLE_EQ(setting(0, "grade.wheels", "shadowsBrightness"), 50);
    EXPECT_EQ(f.undo->undoActionName(), "Adjust Shadows Brightness");

    // The reset button takes the zone back to neutral, which removes the whole wheel grade.
    static_cast<QAbstractButton*>(grade.wheel(0)->resetButton())->click();
    settle();
    EXPECT_EQ(effect(0, "grade.wheels"), nullptr);
    EXPECT_EQ(f.undo->undoActionName(), "Reset Shadows");
    EXPECT_FALSE(grade.wheel(0)->resetButton()->isVisibleTo(&grade));
}

TEST_F(GradePaneTest, CurvePointDragEditsTheToneCurveOverTheFrameHistograms) {
    select({ids[0], ids[1]});
    auto& grade = open<GradePane>();
    grade.setCorrection(GradeCorrection::curves);
    settle();
    ToneCurveView* view = grade.toneCurveView();
    ASSERT_NE(view, nullptr);
    // The histograms of the frame under the playhead come from the playback service.
    ASSERT_TRUE(settleUntil([&] { return !view->editor().histograms().bins[0].empty(); }));
    EXPECT_EQ(view->editor().histograms().bins[1].size(), 256u);
    EXPECT_EQ(view->accessibilityValueText().toStdString(), "Straight");

    // Red channel, a drag from an empty spot adds a point and moves it.
    view->chip(ToneCurveEditor::Channel::red)->click();
    QWidget* pad = view->pad();
    const double w = pad->width(), h = pad->height();
    const QPointF press(7 + 0.5 * (w - 14), 7 + 0.5 * (h - 14)), to(7 + 0.5 * (w - 14), 7 + 0.25 * (h - 14));
    mouse(pad, QEvent::MouseButtonPress, press);
    mouse(pad, QEvent::MouseMove, to);
    settle();
    EXPECT_EQ(f.undo->undoCount(), 0u);
    EXPECT_EQ(toneCurveOfEffects(*clip(1).effects).red.size(), 3u);
    mouse(pad, QEvent::MouseButtonRelease, to);
    settle();
    EXPECT_EQ(f.undo->undoCount(), 1u);
    EXPECT_EQ(f.undo->undoActionName(), "Edit Curves");
    for (std::size_t i : {0u, 1u}) {
        const ToneCurve curve = toneCurveOfEffects(*clip(i).effects);
        ASSERT_EQ(curve.red.size(), 3u);
        EXPECT_NEAR(curve.red[1].x, 0.5, 0.01);
        EXPECT_NEAR(curve.red[1].y, 0.75, 0.01);
        EXPECT_TRUE(curve.master.empty());
    }
    EXPECT_TRUE(view->chip(ToneCurveEditor::Channel::red)->isEdited());
    ASSERT_TRUE(view->resetButton()->isVisibleTo(view));

    // The header resets the correction on every selected clip.
    auto* reset = named<ResetButton>(&grade, "Reset color curves");
    ASSERT_NE(reset, nullptr);
    reset->click();
    settle();
    EXPECT_EQ(effect(0, "grade.toneCurves"), nullptr);
    EXPECT_EQ(f.undo->undoActionName(), "Reset Color Curves");
    f.undo->undo();
    settle();
    ASSERT_NE(effect(1, "grade.toneCurves"), nullptr);

    // Double-clicking the point removes it; the straight curve leaves no tone-curve effect.
    mouse(pad, QEvent::MouseButtonDblClick, to);
    settle();
    EXPECT_EQ(effect(0, "grade.toneCurves"), nullptr);
    EXPECT_EQ(effect(1, "grade.toneCurves"), nullptr);
    EXPECT_FALSE(view->resetButton()->isVisibleTo(view));
}

TEST_F(GradePaneTest, HueCurveDragEditsTheClipOverTheHueHistogram) {
    select({ids[0]});
    auto& grade = open<GradePane>();
    grade.setCorrection(GradeCorrection::hueCurves);
    settle();
    HueCurvesView* view = grade.hueCurvesView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(settleUntil([&] { return view->editor().hueBins().size() == 96; }));

    // The saturation curve: the point at hue 1/3 (green) dragged to the top.
    view->chip(HueQualifier::Channel::sat)->click();
    QWidget* pad = view->pad();
    const QRectF plot = plotRect({{double(pad->width()), double(pad->height())}, 7, 12});
    const QPointF point = padPoint({1.0 / 3, 0.5}, plot), top = padPoint({1.0 / 3, 1}, plot);
    mouse(pad, QEvent::MouseButtonPress, point);
    mouse(pad, QEvent::MouseMove, top);
    mouse(pad, QEvent::MouseButtonRelease, top);
    settle();
    EXPECT_EQ(f.undo->undoActionName(), "Edit Hue Curves");
    const HueQualifier curves = HueQualifier::read(*clip(0).effects);
    ASSERT_EQ(curves.hueVsSat.size(), 6u);
    EXPECT_DOUBLE_EQ(curves.hueVsSat[2].y, 1);
    EXPECT_TRUE(curves.hueVsHue.empty());
    EXPECT_EQ(view->chip(HueQualifier::Channel::sat)->accessibleName().toStdString(), "Saturation, edited");
}

TEST_F(GradePaneTest, SectionsFollowTheSelectedClips) {
    commitOn(0, [](std::vector<Effect>& e) {
        GradeEdits::setGradeParameter(e, {"grade.exposure", "stops", std::nullopt, std::nullopt}, 1.5);
    });
    auto& grade = open<GradePane>();
    auto exposureText = [&] { return named<DragNumberField>(&grade, "Exposure")->text().toStdString(); };
    auto* field = grade.findChild<QToolButton*>("CorrectionField");
    ASSERT_NE(field, nullptr);
    // No selection: nothing applied, values mixed, no section controls.
    EXPECT_EQ(field->accessibleDescription().toStdString(), "Color Adjustments, no corrections applied");
    EXPECT_EQ(exposureText(), "");
    EXPECT_EQ(grade.findChildren<QCheckBox*>().size(), 0u);

    select({ids[0]});
    field = grade.findChild<QToolButton*>("CorrectionField");
    EXPECT_EQ(field->accessibleDescription().toStdString(), "Color Adjustments, 1 active");
    EXPECT_EQ(exposureText(), "1.50 EV");
    auto* tone = named<QCheckBox>(&grade, "Tone on");
    ASSERT_NE(tone, nullptr);
    EXPECT_TRUE(tone->isChecked());
    EXPECT_EQ(tone->toolTip().toStdString(), "Turn off tone");

    // The second clip has no exposure: the clips differ.
    select({ids[0], ids[1]});
    EXPECT_EQ(exposureText(), "");
    EXPECT_DOUBLE_EQ(named<GradeSlider>(&grade, "Exposure")->value(), 0);

    // The section's checkbox disables the grade of every selected clip in one step.
    named<QCheckBox>(&grade, "Tone on")->click();
    settle();
    EXPECT_FALSE(effect(0, "grade.exposure")->enabled);
    EXPECT_EQ(f.undo->undoActionName(), "Disable Section");
    EXPECT_FALSE(named<QCheckBox>(&grade, "Tone on")->isChecked());

    // The menu marks the applied corrections and the shown one.
    commitOn(1, [](std::vector<Effect>& e) {
        GradeEdits::setLutPath(e, "/looks/a.cube");
        GradeEdits::setWheelPad(e, GradeWheelMath::zones[1], 10, 0);
    });
    field = grade.findChild<QToolButton*>("CorrectionField");
    std::vector<std::string> items;
    for (QAction* action : field->menu()->actions())
        items.push_back(action->text().toStdString() + (action->isChecked() ? " *" : ""));
    EXPECT_EQ(items, (std::vector<std::string>{"Color Adjustments    Applied *", "Color Curves",
                                               "Color Wheels    Applied", "Hue/Saturation Curves", "LUTs    Applied"}));
    EXPECT_EQ(grade.findChild<QLabel*>("AppliedBadge")->text().toStdString(), "3 active");

    // Folding White Balance hides its rows only.
    auto* wb = grade.findChild<FoldSection*>("White Balance");
    ASSERT_NE(wb, nullptr);
    wb->titleButton()->click();
    settle();
    EXPECT_EQ(named<GradeSlider>(&grade, "Temperature"), nullptr);
    EXPECT_NE(named<GradeSlider>(&grade, "Exposure"), nullptr);
    EXPECT_EQ(gradeDockStateFor(s())->collapsed.count("White Balance"), 1u);
}

TEST_F(GradePaneTest, LutChoiceImportsTheFileAndAnInvalidOneChangesNothing) {
    select({ids[0]});
    auto& grade = open<GradePane>();
    grade.setCorrection(GradeCorrection::luts);
    settle();
    auto* button = grade.findChild<QPushButton*>("LutFileButton");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->text().endsWith("Choose…"));
    EXPECT_EQ(button->toolTip().toStdString(), "Pick a .cube LUT file");
    EXPECT_EQ(named<GradeSlider>(&grade, "LUT Mix"), nullptr);

    const fs::path bad = dir.path() / "bad.cube", good = dir.path() / "look.cube";
    std::ofstream(bad) << "not a table\n";
    std::ofstream(good) << "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
    grade.lutFileChosen(bad.string(), {ids[0]});
    settle();
    EXPECT_FALSE(clip(0).effects.has_value());
    EXPECT_EQ(f.undo->undoCount(), 0u);

    // The button opens a file dialog; its answer applies the library copy.
    button->click();
    auto* dialog = grade.findChild<QFileDialog*>("LutFileDialog");
    ASSERT_NE(dialog, nullptr);
    emit dialog->fileSelected(QString::fromStdString(good.string()));
    dialog->close();
    settle();
    const Effect* lut = effect(0, "grade.lut");
    ASSERT_NE(lut, nullptr);
    const std::string stored = lut->params.at("path").string.value_or("");
    EXPECT_TRUE(fs::exists(stored));
    EXPECT_EQ(stored.rfind((dir.path() / "support").string(), 0), 0u);
    EXPECT_EQ(f.undo->undoActionName(), "Apply LUT");
    button = grade.findChild<QPushButton*>("LutFileButton");
    EXPECT_EQ(button->toolTip().toStdString(), stored);
    auto* mix = named<GradeSlider>(&grade, "LUT Mix");
    ASSERT_NE(mix, nullptr);
    EXPECT_DOUBLE_EQ(mix->value(), 100);
    mix->setFocus();
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(mix, &left);
    settle();
    EXPECT_DOUBLE_EQ(setting(0, "grade.lut", "mix"), 99);
    EXPECT_EQ(f.undo->undoActionName(), "Adjust LUT Mix");
}

TEST_F(GradePaneTest, EffectsPaneListsThePaletteEffectsAndPicksTheKeyColour) {
    auto& effects = open<EffectsPane>();
    select({ids[0]});
    ASSERT_NE(effects.findChild<QWidget*>("EffectsEmptyState"), nullptr);

    // Grade effects never get a section; palette effects do, in table order.
    commitOn(0, [](std::vector<Effect>& e) {
        GradeEdits::setGradeParameter(e, {"grade.exposure", "stops", std::nullopt, std::nullopt}, 1);
        GradeEdits::setGradeParameter(e, {"finish.glow", "strength", std::nullopt, std::nullopt}, 40);
    });
    commitOn(1, [](std::vector<Effect>& e) {
        GradeEdits::setGradeParameter(e, {"texture.sharpen", "strength", std::nullopt, std::nullopt}, 30);
        GradeEdits::setGradeParameter(e, {"matte.chroma", "range", std::nullopt, std::nullopt}, 20);
    });
    select({ids[0], ids[1]});
    std::vector<std::string> titles;
    for (auto* fold : effects.findChildren<FoldSection*>()) titles.push_back(fold->objectName().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"Sharpen", "Chroma Key", "Glow"}));
    EXPECT_NE(effects.findChild<QLabel*>("KeyColorDegrees"), nullptr);  // 120 on one, none set on the other
    EXPECT_EQ(effects.findChild<QPushButton*>("KeyColorPick"), nullptr);

    // One clip: its key hue defaults to 120; sampling starts and a click on the green picture keys it.
    select({ids[1]});
    EXPECT_EQ(effects.findChild<QLabel*>("KeyColorDegrees")->text().toStdString(), "120°");
    auto* pick = effects.findChild<QPushButton*>("KeyColorPick");
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->accessibleName().toStdString(), "Pick Key Color");
    s().setCurrentFrame(75);
    pick->click();
    settle();
    EXPECT_EQ(s().screenKeySamplingClipId.get(), ids[1]);
    pick = effects.findChild<QPushButton*>("KeyColorPick");
    EXPECT_EQ(pick->accessibleName().toStdString(), "Stop Picking Key Color");
    EXPECT_FALSE(effect(1, "matte.chroma")->enabled);  // shown unkeyed while sampling
    EXPECT_EQ(f.undo->undoCount(), 0u);

    ASSERT_TRUE(f.clock.pumpUntil([&] { return service->timelineItem().has_value(); }));
    ASSERT_TRUE(pickScreenKeyColorAt(s(), 0.5, 0.5));
    settle();
    EXPECT_FALSE(s().screenKeySamplingClipId.get().has_value());
    EXPECT_TRUE(effect(1, "matte.chroma")->enabled);
    EXPECT_NEAR(setting(1, "matte.chroma", "screenHue"), 135, 8);  // the movie's green
    EXPECT_EQ(f.undo->undoActionName(), "Pick Key Color");
    EXPECT_EQ(f.undo->undoCount(), 1u);
    f.undo->undo();
    settle();
    EXPECT_DOUBLE_EQ(setting(1, "matte.chroma", "range"), 20);
    EXPECT_DOUBLE_EQ(setting(1, "matte.chroma", "screenHue"), 120);
    EXPECT_TRUE(effect(1, "matte.chroma")->enabled);
}

TEST_F(GradePaneTest, TheStagePictureIsTheEyedropperWhileAKeyColourIsSampled) {
    setStageEyedropper(pickScreenKeyColorAt);  // as the editor registers it
    std::unique_ptr<StageFrameView> stage(StageFrameView::forSession(s(), nullptr));
    ASSERT_TRUE(stage);
    stage->resize(640, 240);  // the 4:3 picture gets bars at the sides
    s().setCurrentFrame(75);
    ASSERT_TRUE(settleUntil([&] { return !stage->picture().isNull(); }));
    auto click = [&](QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, at, stage->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(stage.get(), &press);
        settle();
    };

    click({320, 120});  // nobody samples: an ordinary click
    EXPECT_EQ(effect(1, "matte.chroma"), nullptr);

    toggleScreenKeySampling(s(), ids[1]);
    settle();
    click({20, 120});  // on the bar, beside the picture
    EXPECT_EQ(s().screenKeySamplingClipId.get(), ids[1]);
    EXPECT_EQ(f.undo->undoCount(), 0u);

    click({320, 120});
    EXPECT_FALSE(s().screenKeySamplingClipId.get().has_value());
    ASSERT_NE(effect(1, "matte.chroma"), nullptr);
    EXPECT_TRUE(effect(1, "matte.chroma")->enabled);
    EXPECT_NEAR(setting(1, "matte.chroma", "screenHue"), 135, 8);  // the movie's green
    EXPECT_EQ(f.undo->undoActionName(), "Pick Key Color");
    setStageEyedropper(nullptr);
}

}  // namespace
}  // namespace klavora::editor
