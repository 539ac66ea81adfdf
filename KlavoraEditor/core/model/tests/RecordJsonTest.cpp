#include "KlavoraEditor/core/model/Effect.h"
#include "KlavoraEditor/core/model/Mask.h"
#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/core/model/Transition.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

namespace klavora::editor {
namespace {

using nlohmann::json;

bool isUpperUuid(const std::string& text) {
    static const std::regex pattern("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    return std::regex_match(text, pattern);
}

std::string decodeFailure(const json& in, auto type) {
    try {
        (void)in.get<decltype(type)>();
    } catch (const DecodingError& error) {
        return error.what();
    }
    return "";
}

TEST(EffectJson, AMissingOrUnreadableIdGivesANewOne) {
    auto plain = json{{"type", "finish.shadow"}}.get<Effect>();
    EXPECT_TRUE(isUpperUuid(plain.id)) << plain.id;
    auto numbered = json{{"type", "finish.shadow"}, {"id", 7}}.get<Effect>();
    EXPECT_TRUE(isUpperUuid(numbered.id)) << numbered.id;
    EXPECT_NE(plain.id, numbered.id);
    EXPECT_EQ(json({{"type", "finish.shadow"}, {"id", "keep"}}).get<Effect>().id, "keep");
}

TEST(TransitionJson, KindAndDurationHaveDefaults) {
    auto empty = json::object().get<Transition>();
    EXPECT_EQ(empty.kind, TransitionKind::crossDissolve);
    EXPECT_EQ(empty.durationFrames, 1);
    EXPECT_TRUE(empty.params.empty());
    EXPECT_EQ(json(empty), (json{{"kind", "crossDissolve"}, {"durationFrames", 1}, {"params", json::object()}}));
    auto push = json{{"kind", "push"}, {"durationFrames", 0}}.get<Transition>();
    EXPECT_EQ(push.kind, TransitionKind::push);
    EXPECT_EQ(push.durationFrames, 1);
    EXPECT_EQ(json({{"durationFrames", -12}}).get<Transition>().durationFrames, 1);
    auto params = json{{"params", {{"blur", 30}, {"other", 2}}}}.get<Transition>();
    EXPECT_EQ(params.params.size(), 2u);
    EXPECT_NE(decodeFailure(json{{"kind", "CrossDissolve"}}, Transition{}), "");
}

TEST(MaskJson, DefaultsRangesAndChecks) {
    auto mask = json::object().get<Mask>();
    EXPECT_EQ(mask.width, 0.5);
    EXPECT_EQ(mask.height, 0.5);
    EXPECT_EQ(mask.centerX, 0.5);
    EXPECT_EQ(mask.strength, 1);
    EXPECT_EQ(json(mask).size(), 8u);  // no corner radius written when there is none
    EXPECT_EQ(json({{"width", 0}}).get<Mask>().width, 0.001);
    EXPECT_EQ(json({{"width", 7}}).get<Mask>().width, 1);
    EXPECT_EQ(json({{"strength", -2}}).get<Mask>().strength, 0);
    EXPECT_NE(decodeFailure(json{{"centerX", 1.5}}, Mask{}).find("centerX must be between 0 and 1"), std::string::npos);
    auto both = decodeFailure(json{{"centerY", -1}, {"cornerRadius", 2}}, Mask{});
    EXPECT_NE(both.find("centerY must be between 0 and 1"), std::string::npos) << both;
    EXPECT_NE(decodeFailure(json{{"shape", "triangle"}}, Mask{}), "");
    mask.cornerRadius = 0.25;
    EXPECT_EQ(json(mask).size(), 9u);
}

TEST(TimelineJson, DefaultsFillAbsentKeysAndOptionalKeysAreNotWritten) {
    auto timeline = json{{"fps", 30}, {"width", 1920}, {"height", 1080}, {"tracks", json::array()}}.get<Timeline>();
    EXPECT_TRUE(isUpperUuid(timeline.id)) << timeline.id;
    EXPECT_EQ(timeline.name, "Timeline 1");
    EXPECT_FALSE(timeline.settingsConfigured);
    EXPECT_FALSE(timeline.folderId);
    EXPECT_TRUE(timeline.markers.empty());
    json out = timeline;
    EXPECT_EQ(out["formatConfirmed"], false);
    EXPECT_FALSE(out.contains("folderId"));
    EXPECT_FALSE(out.contains("markers"));
    EXPECT_FALSE(out.contains("settingsConfigured"));
}

TEST(TimelineJson, FormatConfirmedAndRetiredKey) {
    struct Case {
        json extra;
        bool expected;
    };
    for (const auto& c : std::vector<Case>{
             {{{"formatConfirmed", "yes"}, {"settingsConfigured", true}}, false},
             {{{"settingsConfigured", true}}, true},
             {{{"formatConfirmed", true}, {"settingsConfigured", false}}, true},
             {{{"formatConfirmed", nullptr}, {"settingsConfigured", true}}, false},
             {{{"settingsConfigured", 1}}, false},
         }) {
        json in{{"fps", 24}, {"width", 10}, {"height", 10}, {"tracks", json::array()}};
        in.update(c.extra);
        auto timeline = in.get<Timeline>();
        EXPECT_EQ(timeline.settingsConfigured, c.expected) << c.extra.dump();
        EXPECT_EQ(json(timeline)["formatConfirmed"], c.expected);
    }
}

TEST(TimelineJson, FailuresAndTolerantKeys) {
    json base{{"id", "T"}, {"fps", 24}, {"width", 10}, {"height", 10}, {"tracks", json::array()}};
    struct Case {
        json patch;
        std::string failure;  // empty: decodes
    };
    for (const auto& c : std::vector<Case>{
             {{{"markers", nullptr}}, "markers: expected an array, found null"},
             {{{"id", nullptr}}, "id: expected a string, found null"},
             {{{"fps", "30"}}, "fps: expected an integer, found string"},
             {{{"fps", 29.97}}, "fps: expected an integer, found a fractional number"},
             {{{"tracks", json::array({json{{"type", "film"}}})}}, "tracks[0].type: unknown media kind \"film\""},
             {{{"folderId", 12}}, ""},
             {{{"markers", json::array()}}, ""},
             {{{"unknown", {{"x", 1}}}}, ""},
         }) {
        json in = base;
        in.update(c.patch);
        EXPECT_EQ(decodeFailure(in, Timeline{}), c.failure) << c.patch.dump();
    }
    json noFps = base;
    noFps.erase("fps");
    EXPECT_EQ(decodeFailure(noFps, Timeline{}), "fps: required key is missing");
}

TEST(TrackJson, LaneHeightDefaultsClampAndRetiredKey) {
    struct Case {
        json in;
        double height;
    };
    for (const auto& c : std::vector<Case>{
             {{{"type", "audio"}}, 46},
             {{{"type", "video"}}, 60},
             {{{"type", "video"}, {"laneHeight", 10}}, 28},
             {{{"type", "video"}, {"laneHeight", 500}}, 240},
             {{{"type", "video"}, {"laneHeight", 28}}, 28},
             {{{"type", "video"}, {"laneHeight", "x"}, {"displayHeight", 100}}, 60},
             {{{"type", "video"}, {"displayHeight", 100}}, 100},
         }) {
        auto track = c.in.get<Track>();
        EXPECT_EQ(track.displayHeight, c.height) << c.in.dump();
        json out = track;
        EXPECT_EQ(out["laneHeight"], c.height);
        EXPECT_FALSE(out.contains("displayHeight"));
    }
}

TEST(TrackJson, FlagsIdsAndKinds) {
    auto track = json{{"type", "lottie"}, {"muted", nullptr}, {"id", 5}}.get<Track>();
    EXPECT_EQ(track.type, MediaKind::retiredAnimation);
    EXPECT_FALSE(track.muted);
    EXPECT_TRUE(track.syncLocked);
    EXPECT_TRUE(isUpperUuid(track.id));
    EXPECT_EQ(json(track)["type"], "lottie");
    EXPECT_EQ(decodeFailure(json{{"type", "video"}, {"muted", "no"}}, Track{}),
              "muted: expected a Boolean, found string");
}

TEST(TimelineEndFrame, LargestClipEnd) {
    Timeline timeline;
    EXPECT_EQ(timelineEndFrame(timeline.tracks), 0);
    timeline.tracks.push_back(Track{});
    EXPECT_EQ(timelineEndFrame(timeline.tracks), 0);
    Clip a;
    a.startFrame = 100;
    a.durationFrames = 20;
    Clip b;
    b.startFrame = 200;
    b.durationFrames = 100;
    timeline.tracks[0].clips = {b};
    timeline.tracks.push_back(Track{});
    timeline.tracks[1].clips = {a};
    EXPECT_EQ(timelineEndFrame(timeline.tracks), 300);
}

TEST(TimelineEquality, MarkerOrderAndCanonicalText) {
    Timeline a;
    a.id = "T";
    a.name = "Caf\xC3\xA9";  // NFC
    a.markers = {{"m1", 10, "One"}, {"m2", 20, "Two"}};
    Timeline b = a;
    b.name = "Cafe\xCC\x81";  // NFD
    EXPECT_EQ(a, b);
    std::swap(b.markers[0], b.markers[1]);
    EXPECT_NE(a, b);
}

} // namespace
} // namespace klavora::editor
