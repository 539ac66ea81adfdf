#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::SessionFixture;
using testing::messageOf;
using testing::makeClip;
using testing::makeTrack;

// A stereo 1 kHz sine at `dbfs` (peak), written by FFmpeg.
fs::path makeTone(const fs::path& folder, const std::string& name, double dbfs, double seconds) {
    const fs::path out = folder / name;
    const std::string a = std::to_string(std::pow(10.0, dbfs / 20));
    testsupport::run_ffmpeg({"-f", "lavfi", "-i",
                        "aevalsrc=" + a + "*sin(2*PI*1000*t)|" + a + "*sin(2*PI*1000*t):s=48000:d=" +
                            std::to_string(seconds),
                        out.string()});
    return out;
}

nlohmann::json externalEntry(const std::string& id, const fs::path& path) {
    return {{"id", id}, {"type", "audio"}, {"source", {{"external", {{"absolutePath", path.string()}}}}}};
}

class SessionLoudness : public ::testing::Test {
protected:
    void SetUp() override {
        tone = makeTone(dir.path(), "tone.wav", -23, 12);
        quiet = makeTone(dir.path(), "quiet.wav", -33, 12);
        s().assignMediaManifest(nlohmann::json{{"version", 2},
                                               {"entries", {externalEntry("tone", tone), externalEntry("quiet", quiet)}},
                                               {"folders", nlohmann::json::array()}});
        Clip loud = makeClip("a-loud", 0, 300, MediaKind::audio);
        loud.mediaRef = "tone";
        Clip soft = makeClip("b-soft", 0, 300, MediaKind::audio);
        soft.mediaRef = "quiet";
        Clip picture = makeClip("v", 0, 300);
        picture.linkGroupId = "g1";
        soft.linkGroupId = "g1";
        Clip lonely = makeClip("w", 300, 30);
        auto all = s().timelines;
        all[0].tracks = {makeTrack("v1", {picture, lonely}), makeTrack("a1", {loud}, MediaKind::audio),
                         makeTrack("a2", {soft}, MediaKind::audio)};
        s().assignTimelines(all);
    }

    EditorSession& s() { return *f.session; }

    testsupport::TempDir dir;
    SessionFixture f;
    fs::path tone;
    fs::path quiet;
};

TEST_F(SessionLoudness, ClipChoiceIsCheckedBeforeAnythingStarts) {
    std::set<std::string> many;
    for (int i = 0; i < 101; ++i) many.insert("c" + std::to_string(i));
    struct Case {
        std::optional<std::set<std::string>> ids;
        std::string message;
    };
    const std::vector<Case> cases = {
        {std::set<std::string>{}, "Choose between 1 and 100 clips."},
        {many, "Choose between 1 and 100 clips."},
        {std::set<std::string>{"elsewhere"}, "No clip on this timeline has id elsewhere."},
        {std::set<std::string>{"w"}, "Clip w has no sound of its own. Choose its linked audio or an audio clip."},
    };
    for (const Case& c : cases) {
        try {
            s().loudnessClips(c.ids);
            ADD_FAILURE() << c.message;
        } catch (const ClipDerivationError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    // A picture clip stands for its linked audio.
    auto linked = s().loudnessClips(std::set<std::string>{"v"});
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(linked[0].id, "b-soft");

    s().editTimelinesInPlace([](std::vector<Timeline>& all) {
        all[0].tracks[1].muted = true;
        all[0].tracks[2].clips[0].volumeTrack = ScalarSeries{{{0, -70.0, Interpolation::linear}}};
    });
    EXPECT_THROW(
        {
            try {
                s().loudnessClips(std::nullopt);
            } catch (const ClipDerivationError& e) {
                EXPECT_EQ(e.message(), "The timeline has no audible sound to measure.");
                throw;
            }
        },
        ClipDerivationError);
    EXPECT_FALSE(s().clipDerivation.isRunning());
}

TEST_F(SessionLoudness, ChosenClipReadsTheReferenceToneAndLeavesTheTimelineAlone) {
    const auto before = s().timelines;
    Outcome<LoudnessReport> out;
    s().measureLoudness(std::set<std::string>{"a-loud"}, out.capture());
    EXPECT_TRUE(s().clipDerivation.isRunning());
    EXPECT_EQ(s().clipDerivation.label(), "Measuring loudness (pauses during playback)");
    ASSERT_TRUE(f.clock.pumpUntil([&] { return out.done; }));
    ASSERT_FALSE(out.error) << messageOf(out.error);
    const LoudnessReport& report = *out.result;
    ASSERT_TRUE(report.integratedLUFS);
    EXPECT_NEAR(*report.integratedLUFS, -23.0, 0.1);  // EBU reference tone
    ASSERT_TRUE(report.truePeakDBTP);
    EXPECT_NEAR(*report.truePeakDBTP, -23.0, 0.1);
    EXPECT_NEAR(report.seconds, 11.0, 0.001);  // the timeline ends with the picture clip at frame 330
    EXPECT_EQ(report.clipIds, std::vector<std::string>{"a-loud"});
    EXPECT_TRUE(report.missingMediaRefs.empty());
    EXPECT_EQ(s().timelines, before);
    EXPECT_FALSE(s().clipDerivation.isRunning());
    EXPECT_EQ(s().clipDerivation.progress(), 1.0);
    EXPECT_FALSE(s().clipDerivation.lastError());
}

TEST_F(SessionLoudness, RetimedAndNestedClipsAreMeasuredAsTheyPlay) {
    // The tone slowed to half speed, and the tone inside a nested timeline.
    Clip slow = makeClip("slow", 0, 300, MediaKind::audio);
    slow.mediaRef = "tone";
    slow.speed = 0.5;
    Clip inner = makeClip("inner", 0, 300, MediaKind::audio);
    inner.mediaRef = "tone";
    Timeline nest = s().timelines[0];
    nest.id = "nest";
    nest.tracks = {makeTrack("na", {inner}, MediaKind::audio)};
    Clip nested = makeClip("nested", 0, 300, MediaKind::audio);
    nested.mediaRef = "nest";
    nested.sourceClipType = MediaKind::sequence;
    auto all = s().timelines;
    all[0].tracks = {makeTrack("a1", {slow}, MediaKind::audio), makeTrack("a2", {nested}, MediaKind::audio)};
    all.push_back(nest);
    s().assignTimelines(all);

    for (const char* id : {"slow", "nested"}) {
        Outcome<LoudnessReport> out;
        s().measureLoudness(std::set<std::string>{id}, out.capture());
        ASSERT_TRUE(f.clock.pumpUntil([&] { return out.done; }));
        ASSERT_FALSE(out.error) << id << ": " << messageOf(out.error);
        EXPECT_TRUE(out.result->missingMediaRefs.empty()) << id;
        ASSERT_TRUE(out.result->integratedLUFS) << id;
        // A 500 Hz tone weighs a little less than the 1 kHz reference; the nest plays it unchanged.
        EXPECT_NEAR(*out.result->integratedLUFS, -23.0, id == std::string("slow") ? 1.0 : 0.1) << id;
    }
}

TEST_F(SessionLoudness, SecondOperationIsRefusedWhileOneRuns) {
    Outcome<LoudnessReport> first;
    s().measureLoudness(std::nullopt, first.capture());
    try {
        s().measureLoudness(std::nullopt, {});
        ADD_FAILURE();
    } catch (const ClipDerivationError& e) {
        EXPECT_EQ(e.message(), "Wait for the current media operation, or cancel it first.");
    }
    EXPECT_EQ(s().clipDerivation.label(), "Measuring loudness (pauses during playback)");
    ASSERT_TRUE(f.clock.pumpUntil([&] { return first.done; }));
    EXPECT_FALSE(first.error) << messageOf(first.error);
    EXPECT_TRUE(first.result->clipIds.empty());

    s().previewSessionClosed = true;
    EXPECT_THROW(s().measureLoudness(std::nullopt, {}), ClipDerivationError);
}

// A session handed no sound reader or no meter refuses before anything starts.
TEST_F(SessionLoudness, WithoutItsBackendsTheMeasurementRefuses) {
    const auto readers = s().audioReaderFactory;
    const auto meters = s().loudnessMeterFactory;
    for (const bool withoutMeter : {false, true}) {
        s().audioReaderFactory = withoutMeter ? readers : nullptr;
        s().loudnessMeterFactory = withoutMeter ? nullptr : meters;
        try {
            s().measureLoudness(std::nullopt, {});
            ADD_FAILURE() << withoutMeter;
        } catch (const ClipDerivationError& e) {
            EXPECT_EQ(e.message(), "Loudness measurement is not available on this system.");
        }
        EXPECT_FALSE(s().clipDerivation.isRunning());
    }
}

TEST_F(SessionLoudness, EditsOrTouchedSourcesDuringTheMeasurementDiscardIt) {
    Outcome<LoudnessReport> out;
    s().measureLoudness(std::nullopt, out.capture());
    // The change check runs on this thread once the reading is done; edit before letting it run.
    s().editTimelinesInPlace([](std::vector<Timeline>& all) { all[0].name = "Changed"; });
    ASSERT_TRUE(f.clock.pumpUntil([&] { return out.done; }));
    EXPECT_FALSE(out.result);
    EXPECT_EQ(messageOf(out.error),
              "The project changed while its loudness was being measured. Nothing was changed; measure again.");
    EXPECT_EQ(s().clipDerivation.lastError(), messageOf(out.error));

    Outcome<LoudnessReport> again;
    s().measureLoudness(std::nullopt, again.capture());
    std::ofstream(quiet, std::ios::app) << "x";
    ASSERT_TRUE(f.clock.pumpUntil([&] { return again.done; }));
    EXPECT_EQ(messageOf(again.error),
              "A source changed while its loudness was being measured. Nothing was changed; measure again.");
}

TEST_F(SessionLoudness, NormalisationIsOneUndoStep) {
    for (double bad : {-4.9, -40.1, std::nan("")}) {
        EXPECT_THROW(s().normalizeLoudness(std::nullopt, "Normalize Loudness", bad, -1, {}), ClipDerivationError);
    }
    for (double bad : {0.1, -12.1}) {
        EXPECT_THROW(s().normalizeLoudness(std::nullopt, "Normalize Loudness", -14, bad, {}), ClipDerivationError);
    }
    const auto before = s().timelines;
    Outcome<LoudnessNormalizationResult> out;
    s().normalizeLoudness(std::set<std::string>{"a-loud"}, "Normalize Loudness", -20, -1, out.capture());
    ASSERT_TRUE(f.clock.pumpUntil([&] { return out.done; }));
    ASSERT_FALSE(out.error) << messageOf(out.error);
    const auto& result = *out.result;
    EXPECT_FALSE(result.unchanged);
    EXPECT_FALSE(result.decision.limitedByPeakCeiling);
    EXPECT_NEAR(result.decision.gainDB, 3.0, 0.1);
    EXPECT_EQ(result.changedClipIds, std::vector<std::string>{"a-loud"});
    EXPECT_NEAR(s().findClip("a-loud")->volume, std::pow(10.0, result.decision.gainDB / 20), 1e-12);
    EXPECT_EQ(s().findClip("b-soft")->volume, 1.0);
    EXPECT_EQ(f.undo->undoActionName(), "Normalize Loudness");
    f.undo->undo();
    EXPECT_EQ(s().timelines, before);
}

TEST_F(SessionLoudness, MissingMediaBlocksNormalisation) {
    s().setMissingMediaRefs({"quiet"});
    try {
        s().normalizeLoudness(std::nullopt, "Normalize Loudness", -14, -1, {});
        ADD_FAILURE();
    } catch (const ClipDerivationError& e) {
        EXPECT_EQ(e.message(), "Relink or finish importing the audio this mix uses, then normalize it.");
    }
    // Measuring still works and lists what it could not read.
    Outcome<LoudnessReport> out;
    s().measureLoudness(std::nullopt, out.capture());
    ASSERT_TRUE(f.clock.pumpUntil([&] { return out.done; }));
    ASSERT_TRUE(out.result) << messageOf(out.error);
    EXPECT_EQ(out.result->missingMediaRefs, std::vector<std::string>{"quiet"});
}

TEST(SessionLoudnessDecision, PeakCeilingLimitsTheGain) {
    struct Case {
        double integrated, peak, target, ceiling, gain;
        bool limited;
    };
    for (const Case& c : {Case{-16, -1.5, -14, -1, 0.5, true}, Case{-16, -3, -14, -1, 2, false},
                          Case{-10, -0.5, -14, -1, -4, false}, Case{-10, 0.5, -14, -2, -4, false}}) {
        LoudnessReport report;
        report.integratedLUFS = c.integrated;
        report.truePeakDBTP = c.peak;
        const auto decision = EditorSession::decideLoudnessGain(report, c.target, c.ceiling);
        EXPECT_NEAR(decision.gainDB, c.gain, 1e-12);
        EXPECT_EQ(decision.limitedByPeakCeiling, c.limited);
    }
}

} // namespace
} // namespace klavora::editor
