#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <nlohmann/json.hpp>
#include <fontconfig/fontconfig.h>

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using nlohmann::json;
using test_support::SessionFixture;
using test_support::makeClip;
using test_support::makeTrack;

Clip title(const std::string& id, std::optional<json> style, std::optional<json> motion = std::nullopt,
           int64_t start = 0) {
    Clip clip = makeClip(id, start, 30, MediaKind::text);
    clip.textContent = "Hello";
    if (style) clip.textStyle = style->get<TextStyle>();
    if (motion) clip.textAnimation = motion->get<TextMotion>();
    return clip;
}

TextLook look(json style, std::optional<json> motion, int64_t fps) {
    TextLook result;
    result.style = style.get<TextStyle>();
    if (motion) result.motion = motion->get<TextMotion>();
    result.sourceFPS = fps;
    return result;
}

std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

struct LooksFixture : SessionFixture {
    LooksFixture() {
        session->editActiveTimeline([](Timeline& t) {
            t.fps = 60;
            t.tracks = {makeTrack("titles",
                                  {title("plain", std::nullopt),
                                   title("styled", json{{"fontName", "Serif"}, {"fontSize", 40}},
                                         json{{"preset", "fadeIn"}, {"perWordFrames", 6}}, 40),
                                   title("same", json{{"fontName", "Serif"}, {"fontSize", 40}},
                                         json{{"preset", "fadeIn"}, {"perWordFrames", 6}}, 80),
                                   title("caption", json{{"fontName", "Sans"},
                                                         {"emphasisWords", json::array({"big", "deal"})},
                                                         {"captionStyleId", "cs1"},
                                                         {"verticalAnchor", "bottom"}},
                                         std::nullopt, 120)},
                                  MediaKind::text),
                        makeTrack("video", {makeClip("v", 0, 30)})};
        });
    }
};

TEST(EditorSessionTextLooks, SavingTakesTheSharedLookWithoutWords) {
    LooksFixture f;
    EditorSession& s = *f.session;
    TextLook saved = s.lookToSave({"styled", "same"});
    EXPECT_EQ(saved.sourceFPS, 60);
    EXPECT_EQ(saved.style, (json{{"fontName", "Serif"}, {"fontSize", 40}}.get<TextStyle>()));
    EXPECT_EQ(saved.motion->perWordFrames, 6);

    TextLook fromCaption = s.lookToSave({"caption"});
    EXPECT_EQ(fromCaption.style, (json{{"fontName", "Sans"}}.get<TextStyle>()));

    struct Case {
        std::vector<std::string> ids;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {{}, "Select a title or caption to save its look."},
             {{"styled", "v"}, "Saved looks use titles and captions only."},
             {{"styled", "gone"}, "Saved looks use titles and captions only."},
             {{"styled", "plain"}, "The selected text has different looks. Select one look to save."},
         }) {
        EXPECT_EQ(errorOf([&] { s.lookToSave(c.ids); }), c.message);
    }
    // Same style, different motion: different looks.
    s.editActiveTimeline([](Timeline& t) { t.tracks[0].clips[2].textAnimation.reset(); });
    EXPECT_EQ(errorOf([&] { s.lookToSave({"styled", "same"}); }),
              "The selected text has different looks. Select one look to save.");
}

TEST(EditorSessionTextLooks, ApplyingKeepsEachClipsWordsAndPlacementAsOneStep) {
    LooksFixture f;
    EditorSession& s = *f.session;
    const Timeline before = s.activeTimeline();
    TextLook bold = look(json{{"fontName", "Mono"}, {"fontSize", 50}}, json{{"preset", "fadeIn"}, {"perWordFrames", 15}}, 30);
    s.applyTextLook(bold, {"plain", "caption", "caption"}, "Apply Saved Look");

    const Clip plain = *s.clip("plain");
    EXPECT_EQ(plain.textStyle, (json{{"fontName", "Mono"}, {"fontSize", 50}}.get<TextStyle>()));
    EXPECT_EQ(plain.textAnimation->perWordFrames, 30);  // 15 at 30 fps is 30 at 60 fps
    const TextStyle caption = *s.clip("caption")->textStyle;
    EXPECT_EQ(caption.fontName, "Mono");
    EXPECT_EQ(caption.emphasisWords, (std::vector<std::string>{"big", "deal"}));
    EXPECT_EQ(caption.captionStyleId, "cs1");
    EXPECT_EQ(caption.verticalAnchor, TextStyle::VerticalAnchor::bottom);
    EXPECT_DOUBLE_EQ(caption.emphasisColor->g, 0.839);
    EXPECT_EQ(s.clip("styled")->textStyle->fontName, "Serif");  // not asked for

    EXPECT_EQ(f.undo->undoCount(), 1u);
    EXPECT_EQ(f.undo->undoActionName(), "Apply Saved Look");
    f.undo->undo();
    EXPECT_EQ(s.activeTimeline(), before);
}

TEST(EditorSessionTextLooks, ApplyingRefusesBeforeChangingAnything) {
    LooksFixture f;
    EditorSession& s = *f.session;
    // A clip of the same id on another timeline does not count as present.
    Timeline other;
    other.id = "other";
    other.tracks = {makeTrack("x", {title("elsewhere", std::nullopt)}, MediaKind::text)};
    s.timelines.push_back(other);
    std::vector<std::string> tooMany;
    for (int i = 0; i < 1001; ++i) tooMany.push_back("id" + std::to_string(i));

    const TextLook fine = look(json{{"fontName", "Mono"}}, std::nullopt, 30);
    struct Case {
        std::string name;
        TextLook look;
        std::vector<std::string> ids;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no ids", fine, {}, "Choose between 1 and 1000 title or caption clips."},
        {"1001 ids", fine, tooMany, "Choose between 1 and 1000 title or caption clips."},
        {"a video clip", fine, {"plain", "v"}, "A saved look can only be applied to titles and captions."},
        {"another timeline's clip", fine, {"plain", "elsewhere"},
         "A selected text clip no longer exists. Read the timeline again."},
        {"rate 0", look(json{{"fontName", "Mono"}}, std::nullopt, 0), {"plain"},
         "The saved look has an unsupported frame rate."},
        {"rate 121", look(json{{"fontName", "Mono"}}, std::nullopt, 121), {"plain"},
         "The saved look has an unsupported frame rate."},
        {"words in the look", look(json{{"fontName", "Mono"}, {"emphasisWords", json::array({"a"})}}, std::nullopt, 30),
         {"plain"}, "A saved look cannot contain words or caption placement."},
        {"motion too long", look(json{{"fontName", "Mono"}}, json{{"perWordFrames", 9000}}, 30), {"plain"},
         "This look's motion is outside the supported duration at this frame rate."},
    };
    const Timeline before = s.activeTimeline();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { s.applyTextLook(c.look, c.ids, "Apply Saved Look"); }), c.message);
        EXPECT_EQ(s.activeTimeline(), before);
        EXPECT_FALSE(f.undo->canUndo());
    }

    // 1000 distinct ids are allowed past the count check (they then fail as missing clips).
    tooMany.pop_back();
    EXPECT_EQ(errorOf([&] { s.applyTextLook(fine, tooMany, "Apply Saved Look"); }),
              "A selected text clip no longer exists. Read the timeline again.");
}

TEST(EditorSessionTextLooks, MotionTimingFollowsTheFrameRateAndHighlightedWordsAreCapped) {
    struct Case {
        int64_t perWord;
        int64_t sourceFPS;
        int64_t fps;
        int64_t expected;
    };
    for (const Case& c : std::vector<Case>{{15, 30, 60, 30}, {15, 30, 24, 12}, {1, 30, 24, 1}, {5, 30, 24, 4}}) {
        auto motion = TextLook::motionForFrameRate(look(json::object(), json{{"perWordFrames", c.perWord}}, c.sourceFPS), c.fps);
        EXPECT_EQ(motion->perWordFrames, c.expected) << c.perWord << " " << c.fps;
    }
    EXPECT_FALSE(TextLook::motionForFrameRate(look(json::object(), std::nullopt, 30), 60).has_value());

    LooksFixture f;
    EditorSession& s = *f.session;
    // A style built in memory may hold more power words than a document may; applying cuts them to 200.
    TextStyle many;
    many.emphasisWords.emplace();
    for (int i = 0; i < 250; ++i) many.emphasisWords->push_back("w" + std::to_string(i));
    s.editActiveTimeline([&](Timeline& t) { t.tracks[0].clips[3].textStyle = many; });
    const json white{{"r", 1}, {"g", 1}, {"b", 1}, {"a", 1}};
    s.applyTextLook(look(json{{"fontName", "Mono"}, {"emphasisColor", white}}, std::nullopt, 30), {"caption"}, "Apply Saved Look");
    const TextStyle style = *s.clip("caption")->textStyle;
    EXPECT_EQ(style.emphasisWords->size(), 200u);
    EXPECT_EQ(style.emphasisWords->back(), "w199");
    EXPECT_EQ(style.emphasisColor, (TextStyle::RGBA{1, 1, 1, 1}));  // the look's own colour stays
}

TEST(EditorSessionTextLooks, FontFallbackNamesAMissingFont) {
    // An installed font's PostScript name, found the way the system finds fonts.
    FcInit();
    FcPattern* all = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_POSTSCRIPT_NAME, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, all, objects);
    std::string installed;
    for (int i = 0; fonts && i < fonts->nfont && installed.empty(); ++i) {
        FcChar8* name = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_POSTSCRIPT_NAME, 0, &name) == FcResultMatch) {
            installed = reinterpret_cast<const char*>(name);
        }
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(all);
    if (installed.empty()) GTEST_SKIP() << "no fonts installed";

    EXPECT_FALSE(EditorSession::textLookFontFallback(look(json{{"fontName", installed}}, std::nullopt, 30)).has_value());
    EXPECT_EQ(EditorSession::textLookFontFallback(look(json{{"fontName", "NoSuchFont-Zq9"}}, std::nullopt, 30)),
              "The font \u201cNoSuchFont-Zq9\u201d is unavailable. The existing font fallback will be used; the saved "
              "font name is kept.");
}

} // namespace
} // namespace klavora::editor
