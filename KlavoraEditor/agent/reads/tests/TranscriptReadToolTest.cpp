#include "KlavoraEditor/agent/reads/MediaTranscriptRows.h"
#include "KlavoraEditor/agent/reads/TranscriptPayloadBuilder.h"
#include "KlavoraEditor/agent/reads/TranscriptReadTool.h"

#include "KlavoraEditor/agent/router/tests/RouterTestSupport.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <gtest/gtest.h>

#include <mutex>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;
using routertest::dispatchNow;

// Scripted recognition: each file's transcript as the test writes it; a file without one fails.
class ScriptedRecognizer : public SpeechRecognizer {
public:
    std::map<std::filesystem::path, SpeechTranscript> transcripts;
    std::vector<std::string> locales = {"en-US", "en-GB", "de-DE"};
    mutable std::mutex mutex;
    std::vector<std::string> calls;

    std::vector<std::string> supportedLocales() const override { return locales; }
    SpeechTranscript cachedTranscript(const std::filesystem::path& source, bool) override {
        note("cached " + source.filename().string());
        return lookup(source);
    }
    SpeechTranscript recognise(const std::filesystem::path& source, const std::string& locale,
                               const std::optional<SecondsWindow>& window, bool) override {
        note("recognise " + source.filename().string() + " " + locale + (window ? " windowed" : ""));
        auto whole = lookup(source);
        return window ? whole.restricted(window->lower, window->upper) : whole;
    }
    void markNoSpeech(const std::filesystem::path& source) override { note("nospeech " + source.filename().string()); }

private:
    void note(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    SpeechTranscript lookup(const std::filesystem::path& source) {
        auto it = transcripts.find(source);
        if (it == transcripts.end()) throw std::runtime_error("The recognizer could not read this file.");
        return it->second;
    }
};

SpeechTranscript wordsEverySecond(const std::vector<std::string>& texts, double from = 0) {
    SpeechTranscript transcript;
    for (std::size_t i = 0; i < texts.size(); ++i)
        transcript.words.push_back({texts[i], from + static_cast<double>(i), from + static_cast<double>(i) + 0.5});
    return transcript;
}

Clip clipOf(const std::string& id, const std::string& media, std::int64_t start, std::int64_t duration, MediaKind kind) {
    Clip clip;
    clip.id = id;
    clip.mediaRef = media;
    clip.mediaType = clip.sourceClipType = kind;
    clip.startFrame = start;
    clip.durationFrames = duration;
    return clip;
}

std::shared_ptr<LibraryAsset> assetOf(const std::string& id, const std::string& file, MediaKind kind, bool sound) {
    auto asset = std::make_shared<LibraryAsset>();
    asset->id = id;
    asset->url = "/media/" + file;
    asset->type = kind;
    asset->hasAudio = sound;
    asset->durationSeconds = 60;
    return asset;
}

struct TranscriptFixture {
    routertest::SavedProject project;
    std::shared_ptr<routertest::TestShell> shell = std::make_shared<routertest::TestShell>();
    std::shared_ptr<ScriptedRecognizer> recognizer = std::make_shared<ScriptedRecognizer>();
    std::shared_ptr<AgentCommandRouter> router;

    explicit TranscriptFixture(bool withRecognizer = true) {
        auto table = std::make_shared<AgentToolTable>();
        TranscriptReadServices services;
        if (withRecognizer) services.recognizer = recognizer;
        services.environment = MainThreadEnvironment::immediate(nullptr);
        addTranscriptReadTools(*table, services);
        shell->documents = {project.document.get()};
        router = AgentCommandRouter::connection(shell, project.document.get(), nullptr, table);

        // A linked interview (picture and sound of one movie) and a voice-over starting with it.
        auto& session = project.session();
        session.setMediaAssets({assetOf("movie", "interview.mov", MediaKind::video, true),
                                assetOf("voice", "voice.wav", MediaKind::audio, true),
                                assetOf("broken", "broken.wav", MediaKind::audio, true)});
        Timeline timeline = session.activeTimeline();
        Clip picture = clipOf("pic", "movie", 0, 90, MediaKind::video);
        Clip sound = clipOf("snd", "movie", 0, 90, MediaKind::audio);
        picture.linkGroupId = sound.linkGroupId = "L";
        Clip voice = clipOf("vo", "voice", 0, 60, MediaKind::audio);
        Clip broken = clipOf("bad", "broken", 200, 30, MediaKind::audio);
        timeline.tracks = {test_support::makeTrack("v", {picture}), test_support::makeTrack("a1", {sound}, MediaKind::audio),
                           test_support::makeTrack("a2", {voice, broken}, MediaKind::audio)};
        session.setActiveTimeline(timeline);
        recognizer->transcripts["/media/interview.mov"] = wordsEverySecond({"one", "two", "three"});
        recognizer->transcripts["/media/voice.wav"] = wordsEverySecond({"hello", "world."});
    }

    ToolReply read(Json args = Json::object()) { return dispatchNow(*router, "transcript_read", std::move(args), "mcp"); }
};

TEST(TranscriptReadTool, WordsOfEveryAudibleClipInTimelineOrder) {
    TranscriptFixture fixture;
    auto reply = fixture.read();
    ASSERT_FALSE(reply.isError) << reply.firstText();
    auto payload = Json::parse(reply.firstText());
    ASSERT_EQ(payload["clips"].size(), 2u);
    // Both clips start at 0: the sound of the linked pair (track 1) comes before the voice (track 2).
    EXPECT_EQ(payload["clips"][0]["clipId"], "snd");
    EXPECT_EQ(payload["clips"][0]["words"], (Json{{0, "one", 0}, {1, "two", 30}, {2, "three", 60}}));
    EXPECT_EQ(payload["clips"][1]["words"], (Json{{3, "hello", 0}, {4, "world.", 30}}));
    EXPECT_EQ(payload["skipped"], (Json{{{"file", "broken.wav"}, {"reason", "The recognizer could not read this file."}}}));
    EXPECT_EQ(payload["wordFormat"], (Json{"index", "text", "start"}));
    EXPECT_EQ(fixture.router->lastTranscriptContext, (Json{{"provider", "local"}}));

    auto segments = Json::parse(fixture.read({{"granularity", "segments"}, {"clipId", "vo"}}).firstText());
    EXPECT_EQ(segments["clips"][0]["segments"], (Json{{3, "hello world.", 0, 45}}));
    auto windowed = Json::parse(fixture.read({{"startFrame", 30}, {"endFrame", 60}}).firstText());
    EXPECT_EQ(windowed["clips"][0]["words"], (Json{{1, "two", 30}}));
}

TEST(TranscriptReadTool, ALanguageRecognisesTheUsedStretchAfresh) {
    TranscriptFixture fixture;
    auto reply = fixture.read({{"language", "en_US"}});
    ASSERT_FALSE(reply.isError) << reply.firstText();
    EXPECT_EQ(fixture.router->lastTranscriptContext, (Json{{"provider", "local"}, {"preferredLocale", "en-US"}}));
    std::lock_guard lock(fixture.recognizer->mutex);
    EXPECT_NE(std::find(fixture.recognizer->calls.begin(), fixture.recognizer->calls.end(),
                        "recognise interview.mov en-US windowed"),
              fixture.recognizer->calls.end());
}

TEST(TranscriptReadTool, RefusalsComeBeforeAnyTranscription) {
    TranscriptFixture fixture;
    struct Case {
        Json args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{{"startFrame", 100}, {"endFrame", 100}}, "transcript_read: startFrame 100 is not before endFrame 100."},
        {{{"clipId", "nope"}}, "No clip nope on the active timeline. timeline_read lists its clips."},
        {{{"clipId", "pic"}},
         "Clip pic has no audio to transcribe. For a video with linked audio, pass the audio clip's id instead."},
        {{{"granularity", "Segments"}}, "transcript_read.granularity 'Segments' is not one of: words, segments."},
        {{{"language", "fr"}}, "transcript_read: this computer's on-device recognizer does not support language 'fr'."},
        {{{"speed", 1}},
         "transcript_read does not take 'speed'. It takes: clipId, endFrame, granularity, language, startFrame, "
         "wordTimestamps."},
    };
    for (const auto& test : cases) {
        auto reply = fixture.read(test.args);
        EXPECT_TRUE(reply.isError);
        EXPECT_EQ(reply.firstText(), test.message);
    }
    EXPECT_FALSE(fixture.router->lastTranscriptContext);
    std::lock_guard lock(fixture.recognizer->mutex);
    EXPECT_TRUE(fixture.recognizer->calls.empty());
}

TEST(TranscriptReadTool, WithoutARecognizerItRefusesClearly) {
    TranscriptFixture fixture(false);
    auto reply = fixture.read();
    EXPECT_TRUE(reply.isError);
    EXPECT_EQ(reply.firstText(), "transcript_read needs on-device speech recognition, which is not built yet in this editor.");
    EXPECT_EQ(reply.refusal, RefusalKind::unsupported);
}

TEST(SequenceTranscript, PlacementFollowsSpeedTrimAndMidpoints) {
    Clip fast = clipOf("c", "m", 100, 50, MediaKind::audio);
    fast.speed = 2;
    auto placed = mapSpeechWords({{"word", 2.0, 2.4}}, fast, 25);
    EXPECT_EQ(placed, (std::vector<PlacedWord>{{125, 130, "word"}}));

    Clip trimmed = clipOf("c", "m", 0, 100, MediaKind::audio);
    trimmed.trimStartFrame = 30;  // the clip starts one second into its source
    placed = mapSpeechWords({{"before", 0.4, 1.1}, {"across", 0.8, 1.6}, {"untimed", std::nullopt, 2.0}}, trimmed, 30);
    EXPECT_EQ(placed, (std::vector<PlacedWord>{{0, 18, "across"}}));

    TranscriptSourceFragment a{"a", 0, clipOf("a", "m", 0, 300, MediaKind::audio), "/m.wav"};
    a.clip.trimStartFrame = 300;
    TranscriptSourceFragment b{"b", 0, clipOf("b", "m", 400, 300, MediaKind::audio), "/m.wav"};
    b.clip.trimStartFrame = 1500;
    auto windows = sourceWindowsByURL({a, b}, 30);
    EXPECT_EQ(windows.at("/m.wav"), (SecondsWindow{9, 61}));
    EXPECT_TRUE(sourceWindowsByURL({a}, 0).empty());
}

TEST(TranscriptPayloadBuilder, BudgetKeepsWordsThatEndWithTheLastOne) {
    SequenceTranscript transcript;
    const std::int64_t ends[] = {10, 20, 20, 20, 30};
    for (std::int64_t i = 0; i < 5; ++i) transcript.words.push_back({i, "c", 0, 0, 100, "w", ends[i] - 5, ends[i]});
    TranscriptPayloadBuilder builder{transcript, 30, std::nullopt, std::nullopt, std::nullopt};
    builder.wordBudget = 3;
    auto payload = builder.build();
    EXPECT_EQ(payload["clips"][0]["words"].size(), 4u);
    EXPECT_EQ(payload["totalWords"], 5);
    EXPECT_EQ(payload["nextStartFrame"], 20);
    EXPECT_EQ(payload["wordsNote"], "Showing 4 of 5 words. For the next page, call again with startFrame set to nextStartFrame.");

    builder.wordBudget = 0;
    payload = builder.build();
    EXPECT_TRUE(payload["clips"].empty());
    EXPECT_EQ(payload["totalWords"], 5);
    EXPECT_FALSE(payload.contains("nextStartFrame"));
}

TEST(TranscriptPayloadBuilder, SentenceRowsBreakOnPunctuationPausesAndLength) {
    std::vector<SequenceWord> words;
    for (std::int64_t i = 0; i < 60; ++i) words.push_back({i, "c", 0, 0, 1000, "w", i * 2, i * 2 + 1});
    std::vector<const SequenceWord*> pointers;
    for (const auto& word : words) pointers.push_back(&word);
    auto rows = TranscriptPayloadBuilder::segmentRows(pointers, 30);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], 48);

    std::vector<SequenceWord> spoken = {{0, "c", 0, 0, 1000, "Mr.", 0, 5},
                                        {1, "Smith", 0, 0, 1000, "Smith", 5, 10},
                                        {2, "waits", 0, 0, 1000, "waits", 40, 45},
                                        {3, "then", 0, 0, 1000, "then", 76, 80}};
    pointers = {&spoken[0], &spoken[1], &spoken[2], &spoken[3]};
    rows = TranscriptPayloadBuilder::segmentRows(pointers, 30);
    EXPECT_EQ(rows, (Json{{0, "Mr.", 0, 5}, {1, "Smith waits", 5, 45}, {3, "then", 76, 80}}));
}

TEST(MediaTranscriptRows, PagesSentencesAndMapsThroughAClip) {
    std::vector<SpeechSentence> sentences;
    for (int i = 0; i < 401; ++i) sentences.push_back({"s", i + 0.1234, i + 0.5});
    auto payload = mediaTranscriptPayload("en", {}, sentences, std::nullopt, false);
    EXPECT_EQ(payload["segments"].size(), 400u);
    EXPECT_EQ(payload["segments"][12][1], 12.123);
    EXPECT_EQ(payload["totalSegments"], 401);
    EXPECT_EQ(payload["nextStartSeconds"], 399.5);
    EXPECT_FALSE(payload.contains("words"));

    Clip clip = clipOf("c", "m", 100, 60, MediaKind::video);
    clip.trimStartFrame = 30;
    payload = mediaTranscriptPayload(std::nullopt, {{"early", std::nullopt, 1.0}, {"late", 1.0, 1.5}},
                                     {{"starts before", 0.5, 1.5}}, MediaClipMapping{clip, 30}, true);
    EXPECT_EQ(payload["timing"], "projectFrames");
    EXPECT_EQ(payload["segments"], (Json{{"starts before", 100, 115}}));
    EXPECT_EQ(payload["words"], (Json{{"late", 100, 115}}));
}

}  // namespace
}  // namespace klavora::editor
