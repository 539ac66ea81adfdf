#include "KlavoraEditor/agent/tools/tests/AgentToolsTestSupport.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "platform/foundation/undo_manager.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using nlohmann::json;
using toolstest::ToolsProject;

std::vector<const Clip*> titlesOf(const Timeline& timeline) {
    std::vector<const Clip*> out;
    for (const auto& track : timeline.tracks)
        for (const auto& clip : track.clips)
            if (clip.mediaType == MediaKind::text) out.push_back(&clip);
    return out;
}

TEST(TitlesAdd, EntriesWithoutATrackShareOneNewTrackAndUndoTogether) {
    ToolsProject p;
    const Timeline before = p.active();
    auto report = ToolsProject::replyJson(p.call(
        "titles_add", {{"entries",
                        {{{"startFrame", 0}, {"endFrame", 30}, {"content", "Hello"}, {"color", "#FF0000"}, {"fontSize", 48}},
                         {{"startFrame", 30}, {"endFrame", 60}, {"content", ""}, {"transform", {{"centerX", 0.2}, {"centerY", 0.8}}}}}}}));
    const auto& tracks = p.active().tracks;
    ASSERT_EQ(tracks.size(), before.tracks.size() + 1);
    EXPECT_EQ(tracks[0].type, MediaKind::video);
    ASSERT_EQ(tracks[0].clips.size(), 2u);
    const Clip& hello = tracks[0].clips[0];
    EXPECT_EQ(hello.textContent, "Hello");
    EXPECT_EQ(hello.endFrame(), 30);
    const json style = *hello.textStyle;
    EXPECT_EQ(style["fontSize"], 48);
    EXPECT_EQ(style["color"]["r"], 1.0);
    EXPECT_EQ(style["color"]["g"], 0.0);
    EXPECT_EQ(style["shadow"]["enabled"], true);
    // The box sits centred and is sized to the words, inside the canvas.
    EXPECT_EQ(hello.transform.centerX, 0.5);
    EXPECT_GT(hello.transform.width, 0.0);
    EXPECT_LT(hello.transform.width, 0.9);
    const Clip& empty = tracks[0].clips[1];
    EXPECT_EQ(empty.transform.centerX, 0.2);
    EXPECT_EQ(empty.transform.centerY, 0.8);
    EXPECT_GT(empty.transform.height, 0.0);
    EXPECT_EQ(report["addedTracks"].size(), 1u) << report.dump();
    EXPECT_EQ(p.project.document->undoManager().undoActionName(), "Agent: Add 2 Titles");
    EXPECT_EQ(titlesOf(p.project.savedActiveTimeline()).size(), 2u);

    const auto undone = p.call("undo");
    EXPECT_FALSE(undone.isError) << undone.firstText();
    EXPECT_EQ(p.active(), before);
}

TEST(TitlesAdd, APinnedBoxOnAnExistingTrackOverwritesWhatIsBelow) {
    ToolsProject p;
    ToolsProject::replyJson(p.call(
        "titles_add", {{"entries", {{{"startFrame", 0}, {"endFrame", 90}, {"content", "Under"}, {"trackIndex", 0}},
                                    {{"startFrame", 100}, {"endFrame", 120}, {"content", "Later"}, {"trackIndex", 0},
                                     {"transform", {{"centerX", 0.5}, {"centerY", 0.1}, {"width", 0.5}, {"height", 0.2}}},
                                     {"backgroundColor", "#00000080"}, {"alignment", "left"}}}}}));
    const auto titles = titlesOf(p.active());
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[1]->transform.width, 0.5);
    EXPECT_EQ(titles[1]->transform.height, 0.2);
    const json style = *titles[1]->textStyle;
    EXPECT_EQ(style["background"]["enabled"], true);
    EXPECT_EQ(style["alignment"], "left");
    // What lay under the first title on track 0 was cut back to make room.
    for (const auto& clip : p.active().tracks[0].clips) {
        if (clip.mediaType == MediaKind::text) continue;
        EXPECT_GE(clip.startFrame, 90) << clip.id;
    }
}

TEST(TitlesAdd, RefusalsLeaveTheTimelineAlone) {
    ToolsProject p;
    const Timeline before = p.active();
    auto entry = [](std::int64_t start, std::int64_t end) { return json{{"startFrame", start}, {"endFrame", end}, {"content", "x"}}; };
    const std::vector<std::pair<json, std::string>> cases = {
        {json{{"entries", json::array()}}, "titles_add.entries is empty; send at least one title."},
        {json::object(), "titles_add.entries is empty; send at least one title."},
        {json{{"entries", {entry(0, 30), entry(29, 60)}}},
         "entries[0] and entries[1] would sit on one track at overlapping frames. Move one to another range or its own track; "
         "text shown at the same moment needs a track per layer."},
        {json{{"entries", {entry(0, 30), json{{"startFrame", 40}, {"endFrame", 50}, {"content", "y"}, {"trackIndex", 0}}}}},
         "titles_add: 1 of 2 entries leave trackIndex out. Set trackIndex on every entry, or on none to have the call create one "
         "new track for them all."},
        {json{{"entries", {json{{"startFrame", 0}, {"endFrame", 5}, {"content", "y"}, {"trackIndex", 5}}}}},
         "entries[0].trackIndex is 5, and the tracks run 0 to 0."},
        {json{{"entries", {entry(10, 10)}}}, "entries[0].endFrame is 10, which is not after startFrame 10."},
        {json{{"entries", {entry(-1, 10)}}}, "entries[0].startFrame is -1; frames start at 0."},
        {json{{"entries", {entry(0, 100000001)}}},
         "entries[0]: frame range spans 100000001 frames, past the 100000000-frame limit on one clip."},
        {json{{"entries", {entry(1, 100000001)}}},
         "entries[0].endFrame runs past frame 100000000, the last one a timeline supports."},
        {json{{"entries", {json{{"startFrame", 0}, {"endFrame", 5}, {"content", "y"}, {"fontSize", 11.9}}}}},
         "entries[0].fontSize is 11.9; it takes 12.0 to 300.0 canvas points."},
        {json{{"entries", {json{{"startFrame", 0}, {"endFrame", 5}, {"content", "y"}, {"transform", {{"centerX", 0}, {"centerY", 0}, {"width", 1}}}}}}},
         "entries[0].transform takes a center alone, {centerX, centerY}, so the box sizes itself, or all four fields, "
         "{centerX, centerY, width, height}, to pin it."},
        {json{{"entries", {json{{"startFrame", 0}, {"endFrame", 5}, {"content", "y"}, {"color", "red"}}}}},
         "entries[0].color: 'red' is not a hex color. Send #RRGGBB or #RRGGBBAA."},
        {json{{"entries", {json{{"startFrame", 0}, {"endFrame", 5}}}}}, "content is required."},
        {json{{"entries", {json{{"startFrame", 0}, {"endFrame", 5}, {"content", "y"}, {"style", "karaoke"}}}}},
         "entries[0].style is not built yet in this editor; leave it out."},
        {json{{"entries", {json{{"startFrame", 0}, {"endFrame", 5}, {"content", "y"}, {"textShadow", "2px 2px 2px 2px black"}}}}},
         "entries[0].textShadow '2px 2px 2px 2px black' does not read as a CSS text-shadow list. Send comma-separated layers "
         "such as '2px 2px 4px rgba(0,0,0,0.8)', or 'none'."},
        {json{{"entries", {json{{"startFrame", 0}, {"endFrame", 5}, {"content", "y"}, {"textShadow", "0 99999px black"}}}}},
         "entries[0].textShadow: each offset takes -16384.0 to 16384.0 points, and each blur 0 to 16384.0."},
        {json{{"entries", {json{{"startFrame", 0}, {"endFrame", 5}, {"content", "y"}, {"animation", "spin"}}}}},
         "entries[0].animation 'spin' is not one of: none, fadeIn, rise, scaleIn, typeOn, scrollUp, liveWord, wordFade, "
         "wordRise, wordPop, wordCycle, wordColor, wordBox."},
        {json{{"entries", {json{{"startFrame", 0}, {"endFrame", 5}, {"content", "y"}, {"letterSpacing", 500.5}}}}},
         "entries[0].letterSpacing takes -500.0 to 500.0."},
        {json{{"entries", {json{{"startFrame", 0}, {"endFrame", 5}, {"content", "y"}, {"wrapWidth", 0.1}}}}},
         "entries[0].wrapWidth takes 0 for a single line, or 0.2 to 1 of the frame's width."},
        {json{{"entries", {json{{"startFrame", 0}, {"endFrame", 5}, {"content", "y"}, {"backgroundPadding", json::array()}}}}},
         "entries[0].backgroundPadding takes one number, or 1 to 4 numbers in CSS order (top, right, bottom, left)."},
        {json{{"entries", {json{{"startFrame", 0}, {"endFrame", 5}, {"content", "y"}, {"gradient", {"#FF0000", 5}}}}}},
         "entries[0].gradient[1] is not a hex color."},
        {json{{"entries", {json{{"startFrame", 0}, {"endFrame", 5}, {"content", "y"}, {"oneWord", "true"}}}}},
         "entries[0].oneWord takes true or false."},
    };
    for (const auto& [arguments, message] : cases) {
        const auto reply = p.call("titles_add", arguments);
        EXPECT_TRUE(reply.isError) << arguments.dump();
        EXPECT_EQ(reply.firstText(), message) << arguments.dump();
    }
    EXPECT_EQ(p.active(), before);
}

TEST(TitlesAdd, WritesTheExtendedStyleAndMotionKeys) {
    ToolsProject p;
    auto report = ToolsProject::replyJson(p.call(
        "titles_add", {{"entries", {{{"startFrame", 0}, {"endFrame", 30}, {"content", "Big news"}, {"fontWeight", 300},
                                     {"isBold", true}, {"backgroundPadding", {4, 8}}, {"backgroundBorderColor", "#00FF00"},
                                     {"gradient", {"#FFFFFF", "#FFD60A"}}, {"emphasisWords", {" news "}}, {"textCase", "upper"},
                                     {"wrapWidth", 0}, {"animation", "highlightPop"}, {"highlightColor", "#FF0000"},
                                     {"activeScale", 1.5}, {"textShadow", "0 4px 0 rgba(0,0,0,0.9), 2px 2px red"}}}}}));
    const Clip& title = *titlesOf(p.active()).front();
    const TextStyle& style = *title.textStyle;
    EXPECT_EQ(style.fontWeight, 300);
    EXPECT_FALSE(style.isBold);  // the weight decides
    ASSERT_TRUE(style.box);
    EXPECT_EQ(style.box->padding, (TextStyle::Insets{4, 8, 4, 8}));
    EXPECT_EQ(style.box->borderWidth, 3);
    EXPECT_EQ(style.fillGradient->size(), 2u);
    EXPECT_EQ(style.emphasisWords, (std::vector<std::string>{"news"}));
    EXPECT_TRUE(style.emphasisColor);
    EXPECT_EQ(style.textCase, TextStyle::TextCase::upper);
    EXPECT_FALSE(style.wrapWidth);
    ASSERT_TRUE(style.shadows);
    ASSERT_EQ(style.shadows->size(), 2u);
    EXPECT_EQ(style.shadows->at(0).offsetY, 4);
    EXPECT_EQ(style.shadows->at(1).color, (TextStyle::RGBA{1, 0, 0, 1}));
    EXPECT_FALSE(style.shadow.enabled);
    ASSERT_TRUE(title.textAnimation);
    EXPECT_EQ(title.textAnimation->preset, TextMotion::Preset::wordColor);
    EXPECT_EQ(title.textAnimation->highlight, (TextStyle::RGBA{1, 0, 0, 1}));
    EXPECT_EQ(title.textAnimation->activeScale, 1.5);
    EXPECT_NE(report["notes"].dump().find("Live-word keys show only with animation liveWord"), std::string::npos)
        << report.dump();

    ToolsProject::replyJson(p.call("text_edit", {{"clipIds", {title.id}}, {"animation", "none"}, {"textCase", "none"}}));
    const Clip& edited = *titlesOf(p.active()).front();
    EXPECT_FALSE(edited.textAnimation);
    EXPECT_FALSE(edited.textStyle->textCase);
    EXPECT_EQ(edited.textStyle->fontWeight, 300);
}

TEST(TextEdit, WritesWordsTypeBoxAndOpacityIntoEveryTargetAsOneStep) {
    ToolsProject p;
    ToolsProject::replyJson(p.call(
        "titles_add", {{"entries", {{{"startFrame", 0}, {"endFrame", 30}, {"content", "One"}},
                                    {{"startFrame", 30}, {"endFrame", 60}, {"content", "Two"}, {"transform", {{"centerX", 0.3}, {"centerY", 0.3}}}}}}}));
    auto titles = titlesOf(p.active());
    ASSERT_EQ(titles.size(), 2u);
    const std::string first = titles[0]->id, second = titles[1]->id;
    const double narrow = titles[0]->transform.width;
    const Timeline before = p.active();

    ToolsProject::replyJson(p.call("text_edit", {{"clipIds", {first, second}}, {"content", "A much longer line of words"},
                                                 {"fontSize", 60}, {"color", "#00FF00"}, {"opacity", 0.5},
                                                 {"transform", {{"centerY", 0.9}}}}));
    titles = titlesOf(p.active());
    for (const Clip* title : titles) {
        EXPECT_EQ(title->textContent, "A much longer line of words");
        const json style = *title->textStyle;
        EXPECT_EQ(style["fontSize"], 60);
        EXPECT_EQ(style["color"]["g"], 1.0);
        EXPECT_EQ(style["shadow"]["enabled"], true);  // what the call did not send stays
        EXPECT_EQ(title->opacity, 0.5);
        EXPECT_EQ(title->transform.centerY, 0.9);
    }
    EXPECT_EQ(titles[1]->transform.centerX, 0.3);
    EXPECT_EQ(titles[0]->transform.width, narrow);  // a sent transform pins the box
    EXPECT_EQ(p.project.document->undoManager().undoActionName(), "Agent: Edit 2 Text Clips");

    // New words without a transform refit the box.
    ToolsProject::replyJson(p.call("text_edit", {{"clipIds", {first}}, {"content", "A much longer line of words, and more"}}));
    EXPECT_GT(titlesOf(p.active())[0]->transform.width, narrow);

    EXPECT_FALSE(p.call("undo").isError);
    EXPECT_FALSE(p.call("undo").isError);
    EXPECT_EQ(p.active(), before);
}

TEST(TextEdit, RefusalsNameTheTargetOrTheMissingChange) {
    ToolsProject p;
    ToolsProject::replyJson(p.call("titles_add", {{"entries", {{{"startFrame", 0}, {"endFrame", 30}, {"content", "One"}}}}}));
    const std::string title = titlesOf(p.active())[0]->id;
    const Timeline before = p.active();
    const std::vector<std::pair<json, std::string>> cases = {
        {json{{"content", "x"}}, "text_edit needs a captionGroupId or at least one id in clipIds."},
        {json{{"clipIds", {title}}, {"captionGroupId", "nobody"}, {"content", "x"}},
         "No caption clips carry captionGroupId nobody on the active timeline."},
        {json{{"clipIds", {title}}}, "text_edit has nothing to write. Send at least one text property alongside the target."},
        {json{{"clipIds", {title}}, {"fontName", 7}},
         "text_edit has nothing to write. Send at least one text property alongside the target."},
        {json{{"clipIds", {"a"}}, {"content", "x"}}, "text_edit changes text clips only, and a is video."},
        {json{{"clipIds", {"ghost"}}, {"content", "x"}}, "No clip ghost on the active timeline. timeline_read lists its clips."},
        {json{{"clipIds", {title}}, {"content", 5}}, "text_edit.content takes a string."},
        {json{{"clipIds", {title}}, {"opacity", 2}}, "text_edit.opacity takes 0.0 to 1.0."},
    };
    for (const auto& [arguments, message] : cases) {
        const auto reply = p.call("text_edit", arguments);
        EXPECT_TRUE(reply.isError) << arguments.dump();
        EXPECT_EQ(reply.firstText(), message) << arguments.dump();
    }
    EXPECT_EQ(p.active(), before);
}

}  // namespace
}  // namespace klavora::editor
