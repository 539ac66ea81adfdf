#include "KlavoraEditor/core/grade/ToneCurveEditor.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using Points = std::vector<CurvePoint>;
using Channel = ToneCurveEditor::Channel;

struct Fixture {
    std::vector<Points> changes, commits;
    ToneCurveEditor editor{[this](Channel, const Points& p) { changes.push_back(p); },
                           [this](Channel, const Points& p) { commits.push_back(p); }};
    Fixture() {
        editor.setPadSize(114, 114);  // a 100 x 100 plot at inset 7
        editor.setFocused(true);
    }
    // The pad location of a curve point.
    static CurvePad::Point at(double x, double y) { return {7 + x * 100, 7 + (1 - y) * 100}; }
};

TEST(ToneCurveEditor, DraggingAddsAndMovesPoints) {
    Fixture f;
    f.editor.dragChanged(Fixture::at(0.5, 0.8), Fixture::at(0.5, 0.8), false);
    ASSERT_EQ(f.changes.size(), 1u);
    EXPECT_EQ(f.changes[0].size(), 3u);  // a point added under the pointer
    f.editor.dragChanged(Fixture::at(0.5, 0.8), Fixture::at(1.5, 1.4), false);
    EXPECT_EQ(f.changes.back()[1].x, 0.999);  // stops short of its right neighbour
    EXPECT_EQ(f.changes.back()[1].y, 1);
    f.editor.dragEnded(Fixture::at(0.7, 0.9));
    ASSERT_EQ(f.commits.size(), 1u);
    EXPECT_EQ(f.editor.selectedIndex(), 1u);

    // The first point keeps x at 0; a fine drag moves a fifth of the pointer's motion.
    Fixture g;
    g.editor.dragChanged(Fixture::at(0, 0), Fixture::at(0.3, 0.2), false);
    EXPECT_EQ(g.changes.back()[0].x, 0);
    g.editor.dragEnded(Fixture::at(0.3, 0.2));
    Fixture fine;
    fine.editor.dragChanged(Fixture::at(1, 1), Fixture::at(1, 0.5), true);
    EXPECT_NEAR(fine.changes.back()[1].y, 0.9, 1e-12);
}

TEST(ToneCurveEditor, KeysNudgeSelectAndDelete) {
    Fixture f;
    EXPECT_TRUE(f.editor.handleKeyPress(ToneCurveEditor::Key::up, false));
    EXPECT_EQ(f.commits.back(), (Points{{0, 0}, {0.5, 0.51}, {1, 1}}));
    EXPECT_EQ(f.editor.selectedIndex(), 1u);
    Fixture option;
    option.editor.handleKeyPress(ToneCurveEditor::Key::up, true);
    EXPECT_EQ(option.commits.back()[1].y, 0.501);

    Fixture top;
    top.editor.setCurve({{{0, 0}, {0.5, 1}, {1, 1}}, {}, {}, {}});
    top.editor.handleKeyPress(ToneCurveEditor::Key::rightBracket, false);
    top.editor.handleKeyPress(ToneCurveEditor::Key::rightBracket, false);
    top.editor.handleKeyPress(ToneCurveEditor::Key::up, false);
    EXPECT_EQ(top.commits.back(), (Points{{0, 0}, {0.5, 1}, {1, 1}}));  // committed unchanged

    Fixture bracket;
    bracket.editor.handleKeyPress(ToneCurveEditor::Key::rightBracket, false);
    EXPECT_EQ(bracket.editor.selectedIndex(), 0u);
    bracket.editor.clearSelection();
    bracket.editor.handleKeyPress(ToneCurveEditor::Key::leftBracket, false);
    EXPECT_EQ(bracket.editor.selectedIndex(), 1u);  // the last of two
    bracket.editor.handleKeyPress(ToneCurveEditor::Key::rightBracket, false);
    EXPECT_EQ(bracket.editor.selectedIndex(), 0u);  // wraps

    Fixture del;
    del.editor.setCurve({{{0, 0}, {0.5, 0.7}, {1, 1}}, {}, {}, {}});
    EXPECT_FALSE(del.editor.handleKeyPress(ToneCurveEditor::Key::deleteBackward, false));  // nothing selected
    del.editor.handleKeyPress(ToneCurveEditor::Key::rightBracket, false);
    EXPECT_FALSE(del.editor.handleKeyPress(ToneCurveEditor::Key::deleteForward, false));  // the first point
    del.editor.handleKeyPress(ToneCurveEditor::Key::rightBracket, false);
    EXPECT_TRUE(del.editor.handleKeyPress(ToneCurveEditor::Key::deleteBackward, false));
    EXPECT_TRUE(del.commits.back().empty());  // the diagonal left is reported as untouched
    EXPECT_FALSE(del.editor.handleKeyPress(ToneCurveEditor::Key::other, false));

    Fixture straight;
    straight.editor.setCurve({{{0, 0}, {0.5, 0.5}, {1, 1}}, {}, {}, {}});
    straight.editor.handleKeyPress(ToneCurveEditor::Key::rightBracket, false);
    straight.editor.handleKeyPress(ToneCurveEditor::Key::left, false);
    EXPECT_EQ(straight.commits.back().size(), 3u);
}

TEST(ToneCurveEditor, DoubleClickChannelsAndHistograms) {
    Fixture f;
    f.editor.setCurve({{{0, 0}, {0.5, 0.7}, {1, 1}}, {}, {}, {}});
    f.editor.removeTappedPoint(Fixture::at(0.1, 0.9));  // misses
    EXPECT_TRUE(f.commits.empty());
    f.editor.removeTappedPoint(Fixture::at(0.5, 0.7));
    ASSERT_EQ(f.commits.size(), 1u);
    f.editor.selectChannel(Channel::red);
    EXPECT_EQ(f.editor.channel(), Channel::red);
    EXPECT_EQ(f.editor.currentPoints(), identityCurvePoints());
    f.editor.resetChannel();
    EXPECT_TRUE(f.commits.back().empty());
    EXPECT_EQ(ToneCurveEditor::channelName(Channel::green), "Green");

    // Requests while a sampling runs give exactly one more sampling afterwards.
    std::vector<std::function<void(std::optional<std::array<std::vector<float>, 4>>)>> pending;
    int frame = 10;
    ToneCurveEditor::HistogramSource source{[] { return true; }, [] { return false; }, [&] { return frame; },
                                           [&](std::int64_t, int bins, auto done) {
                                               EXPECT_EQ(bins, 256);
                                               pending.push_back(std::move(done));
                                           }};
    f.editor.refreshHistograms(source);
    f.editor.refreshHistograms(source);
    f.editor.refreshHistograms(source);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(f.editor.histograms().sampling, CurvePad::Sampling::runningStale);
    pending[0](std::array<std::vector<float>, 4>{std::vector<float>{1}, {}, {}, {}});
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(f.editor.histograms().bins[0], std::vector<float>{1});
    pending[1](std::nullopt);
    EXPECT_EQ(pending.size(), 2u);
    EXPECT_EQ(f.editor.histograms().sampling, CurvePad::Sampling::idle);
    EXPECT_EQ(f.editor.histograms().bins[0], std::vector<float>{1});  // kept
}

} // namespace
} // namespace klavora::editor
