#include "KlavoraEditor/core/text/CaptionScript.h"
#include "KlavoraEditor/core/text/TitleTimingMap.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using namespace TitleTimingMap;
using Frames = std::vector<std::pair<std::int64_t, std::int64_t>>;

Frames framesOf(const std::vector<WordCue>& cues) {
    Frames out;
    for (const auto& c : cues) out.emplace_back(c.startFrame, c.endFrame);
    return out;
}

Clip textClip(std::int64_t duration, std::optional<std::vector<WordCue>> heard = std::nullopt) {
    Clip clip;
    clip.mediaType = MediaKind::text;
    clip.durationFrames = duration;
    clip.wordTimings = std::move(heard);
    return clip;
}

TEST(TitleTimingMap, EvenAndPacedSpreads) {
    const auto tokens = titleTokens("one two three");
    EXPECT_EQ(framesOf(wordCues(tokens, textClip(90))), (Frames{{0, 30}, {30, 60}, {60, 90}}));
    const TextMotion typing = makeTextMotion(TextMotion::Preset::typeOn, 6);
    EXPECT_EQ(framesOf(typingCues(tokens, textClip(90), typing)), (Frames{{0, 20}, {20, 40}, {40, 60}}));
    EXPECT_EQ(pacedFrames(typing, 1), 1);
    EXPECT_EQ(pacedFrames(typing, 2), 1);
    EXPECT_EQ(pacedFrames(typing, 3), 2);
    EXPECT_EQ(pacedFrames(makeTextMotion(TextMotion::Preset::wordPop, 6), 90), 90);
    EXPECT_EQ(framesOf(wordCues(tokens, textClip(-5))), (Frames{{0, 0}, {0, 0}, {0, 0}}));
    EXPECT_TRUE(wordCues(titleTokens("   "), textClip(90)).empty());
    EXPECT_EQ(wordCues(tokens, textClip(90))[2].text, "three");
}

TEST(TitleTimingMap, HeardWordsOneToOneAreClampedIntoTheClip) {
    const auto cues = wordCues(titleTokens("alpha beta gamma"),
                               textClip(40, std::vector<WordCue>{{"x", -5, 10}, {"y", 10, 50}, {"z", 30, 20}}));
    EXPECT_EQ(framesOf(cues), (Frames{{0, 10}, {10, 40}, {30, 30}}));
    EXPECT_EQ(cues[0].text, "alpha");  // the token's text, never the heard word's
}

TEST(TitleTimingMap, EditedWordsAlignByTheirLetters) {
    const auto cues = wordCues(titleTokens("don't stop"),
                               textClip(60, std::vector<WordCue>{{"don", 0, 10}, {"t", 10, 20}, {"stop", 20, 40}}));
    EXPECT_EQ(framesOf(cues), (Frames{{0, 20}, {20, 40}}));
    // One heard word split into two tokens shares its span.
    const auto split = wordCues(titleTokens("ice cream cone"),
                                textClip(60, std::vector<WordCue>{{"icecream", 0, 10}, {"cone", 10, 20}}));
    EXPECT_EQ(framesOf(split), (Frames{{0, 5}, {5, 10}, {10, 20}}));
}

TEST(TitleTimingMap, HeardWordsInsideALongerScript) {
    // "stray" matches no token, so the alignment fails; the heard words are then found inside the text.
    const auto cues = wordCues(titleTokens("we said hello there friend"),
                               textClip(50, std::vector<WordCue>{{"hello", 5, 15}, {"there", 15, 25}}));
    EXPECT_EQ(framesOf(cues), (Frames{{-2, -1}, {-1, 0}, {5, 15}, {15, 25}, {50, 51}}));
    // Nothing matches at all: even spread.
    const auto even = wordCues(titleTokens("a b c d"), textClip(40, std::vector<WordCue>{{"x", 0, 5}}));
    EXPECT_EQ(framesOf(even), (Frames{{0, 10}, {10, 20}, {20, 30}, {30, 40}}));
}

TEST(CaptionScript, RunsAmongTheTokens) {
    const std::vector<std::string> tokens{"a", "b", "a", "b", "c"};
    const std::vector<WordCue> heard{{"A", 0, 1}, {"b!", 1, 2}};
    EXPECT_EQ(CaptionScript::locateHeardWords(tokens, heard, false), (CaptionScript::Run{0, 2}));
    EXPECT_EQ(CaptionScript::locateHeardWords(tokens, heard, true), (CaptionScript::Run{2, 4}));
    EXPECT_FALSE(CaptionScript::locateHeardWords({"a", "b"}, heard, false));  // not fewer heard words
    EXPECT_FALSE(CaptionScript::locateHeardWords(tokens, {{"z", 0, 1}}, false));
}

} // namespace
} // namespace klavora::editor
