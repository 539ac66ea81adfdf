#include "KlavoraEditor/core/foundation/CanonicalJsonWriter.h"
#include "KlavoraEditor/core/model/DecodingError.h"
#include "KlavoraEditor/persistence/package/EarlierEditorNotice.h"
#include "KlavoraEditor/persistence/package/MakeProjectFormat.h"
#include "KlavoraEditor/persistence/package/ProjectFormat.h"
#include "KlavoraEditor/persistence/package/tests/ProjectSamples.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace klavora::editor;
using namespace packagetest;
using nlohmann::json;

namespace {

json sampleJson() { return json::parse(ProjectFormat::encode(sampleProject())); }

std::string decodeError(const std::string& bytes) {
    try {
        ProjectFormat::decode(bytes);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "decoded";
}

}  // namespace

TEST(ProjectFormat, RoundTripsAndWritesCanonicalBytes) {
    auto project = sampleProject();
    project.viewStates = std::map<std::string, SequenceSurfaceState>{{"T1", {12, 1.5, 0.25}}};
    auto bytes = ProjectFormat::encode(project);
    EXPECT_EQ(bytes.rfind("{\"activeTimeline\":\"T1\",\"klavoraFormat\":4,\"openTimelines\":[\"T1\",\"T2\"],", 0), 0u) << bytes;
    EXPECT_NE(bytes.find("\"viewports\":{\"T1\":{\"playheadFrame\":12,\"scrollOffsetX\":0.25,\"zoomScale\":1.5}}"),
              std::string::npos);
    EXPECT_EQ(bytes.back(), '}');
    auto decoded = ProjectFormat::decode(bytes);
    EXPECT_EQ(decoded, project);
    EXPECT_EQ(ProjectFormat::encode(decoded), bytes);
}

TEST(ProjectFormat, PiecewiseEncodingEqualsTheWholeTree) {
    auto project = sampleProject();
    auto& timeline = project.timelines[0];
    timeline.name = "Main / Cut";
    timeline.folderId = "F1";
    timeline.settingsConfigured = true;
    SequenceCue cue;
    cue.id = "M1";
    cue.frame = 12;
    cue.name = "Beat";
    timeline.markers.push_back(cue);
    timeline.tracks[0].muted = true;
    timeline.tracks[0].hidden = true;
    timeline.tracks[0].syncLocked = false;
    timeline.tracks[0].displayHeight = 100;
    timeline.tracks[0].clips[0].speed = 1.5;
    project.viewStates = std::map<std::string, SequenceSurfaceState>{{"T2", {1, 2, 3}}};
    json whole = {{"klavoraFormat", 4}, {"activeTimeline", "T1"}, {"openTimelines", {"T1", "T2"}},
                  {"viewports", {{"T2", SequenceSurfaceState{1, 2, 3}}}}, {"timelines", json::array()}};
    for (const auto& t : project.timelines) whole["timelines"].push_back(json(t));
    EXPECT_EQ(ProjectFormat::encode(project), CanonicalJsonWriter::write(whole));
}

TEST(ProjectFormat, FormatMarkers) {
    struct Case { json marker; std::string outcome; };
    const Case cases[] = {
        {nullptr, "project states no format: `klavoraFormat` is present but null."},
        {"4", "`klavoraFormat` is present but not a number"},
        {true, "`klavoraFormat` is present but not a number"},
        {4.5, "`klavoraFormat` is present but not a number"},
        {8, "project was written in format 8; this build reads up to 7. Update Klavora Editor to open it."},
        {1, "project states format 1, which this build does not recognize as its own format 4"},
        {0, "project states format 0,"},
        {-3, "project states format -3,"},
        {2, "4"}, {3, "4"}, {4, "4"}, {4.0, "4"}, {5, "5"}, {6, "6"}, {7, "7"},
    };
    for (const auto& c : cases) {
        auto doc = sampleJson();
        doc["klavoraFormat"] = c.marker;
        auto bytes = doc.dump();
        if (c.outcome.size() == 1) {
            EXPECT_EQ(ProjectFormat::decode(bytes).klavoraFormat, std::stoi(c.outcome)) << c.marker;
        } else {
            EXPECT_EQ(decodeError(bytes).rfind(c.outcome, 0), 0u) << c.marker << ": " << decodeError(bytes);
        }
    }
}

TEST(ProjectFormat, LegacyDocumentsAndBareTimelines) {
    auto doc = sampleJson();
    doc.erase("klavoraFormat");
    json effect = {{"id", "E1"}, {"type", "color.curves"}, {"enabled", true}, {"params", json::object()}};
    json wheels = {{"id", "E2"}, {"type", "grade.wheels"}, {"enabled", true},
                   {"params", {{"lift_x", {{"value", 0.5}}}, {"other", {{"value", 1}}}}}};
    json sharpen = {{"id", "E3"}, {"type", "blur.sharpen"}, {"enabled", true}, {"params", json::object()}};
    doc["timelines"][0]["tracks"][0]["clips"][0]["effects"] = json::array({effect, wheels, sharpen});
    auto legacy = ProjectFormat::decode(doc.dump());
    EXPECT_EQ(legacy.klavoraFormat, 4);
    const auto& effects = *legacy.timelines[0].tracks[0].clips[0].effects;
    EXPECT_EQ(effects[0].type, "grade.curves");
    // The oldest wheel keys are renamed, then the effect takes the current parameter vocabulary.
    EXPECT_EQ(effects[1].params.count("shadowsX"), 1u);
    EXPECT_EQ(*effects[1].params.at("shadowsX").value, 50);
    EXPECT_EQ(effects[1].params.count("other"), 1u);
    EXPECT_EQ(effects[1].paramSchema, 2);
    EXPECT_EQ(effects[2].type, "texture.sharpen");

    // Marked documents keep their kind names.
    doc["klavoraFormat"] = 4;
    EXPECT_EQ((*ProjectFormat::decode(doc.dump()).timelines[0].tracks[0].clips[0].effects)[0].type, "color.curves");

    auto bare = ProjectFormat::decode(sampleJson()["timelines"][1].dump());
    ASSERT_EQ(bare.timelines.size(), 1u);
    EXPECT_EQ(bare.activeTimelineId, "T2");
    EXPECT_EQ(bare.openTimelineIds, std::vector<std::string>{"T2"});
    EXPECT_EQ(bare.klavoraFormat, 4);

    // Neither: the full reading's error is reported.
    EXPECT_NE(decodeError(R"({"name":"x"})").find("timelines"), std::string::npos);
    EXPECT_NE(decodeError("[1,2]").find("expected a project document object"), std::string::npos);
    EXPECT_NE(decodeError("not json").find("not valid JSON"), std::string::npos);
}

TEST(ProjectFormat, CurrentKeysWinOverRetiredOnes) {
    auto doc = sampleJson();
    doc["activeTimelineId"] = "T2";
    EXPECT_EQ(ProjectFormat::decode(doc.dump()).activeTimelineId, "T1");
    doc["activeTimeline"] = nullptr;
    EXPECT_EQ(ProjectFormat::decode(doc.dump()).activeTimelineId, std::nullopt);
    doc.erase("activeTimeline");
    EXPECT_EQ(ProjectFormat::decode(doc.dump()).activeTimelineId, "T2");
    doc["viewStates"] = {{"T1", {{"playheadFrame", 3}, {"zoomScale", 2}, {"scrollOffsetX", 0}}}};
    doc["somethingNew"] = {1, 2};
    auto decoded = ProjectFormat::decode(doc.dump());
    EXPECT_EQ(decoded.viewStates->at("T1").playheadFrame, 3);
    auto rewritten = json::parse(ProjectFormat::encode(decoded));
    EXPECT_FALSE(rewritten.contains("somethingNew"));
    EXPECT_FALSE(rewritten.contains("viewStates"));
    EXPECT_TRUE(rewritten.contains("viewports"));
    doc["openTimelines"] = "T1";
    EXPECT_NE(decodeError(doc.dump()).find("openTimelines"), std::string::npos);
}

TEST(ProjectFormat, RequiredFormat) {
    auto timelines = sampleProject().timelines;
    EXPECT_EQ(ProjectFormat::requiredFormat({}), 4);
    EXPECT_EQ(ProjectFormat::requiredFormat(timelines), 4);
    auto masked = timelines;
    masked[0].tracks[0].clips[0].mask = Mask{};
    EXPECT_EQ(ProjectFormat::requiredFormat(masked), 4);
    masked[0].tracks[0].clips[0].mask->cornerRadius = 0.1;
    EXPECT_EQ(ProjectFormat::requiredFormat(masked), 6);
    auto shadow = timelines;
    Effect effect;
    effect.type = "finish.shadow";
    shadow[1].tracks[0].clips[0].effects = std::vector<Effect>{effect};
    EXPECT_EQ(ProjectFormat::requiredFormat(shadow), 6);
    auto marked = masked;
    SequenceCue cue;
    cue.id = "M1";
    cue.frame = 10;
    cue.name = "Beat";
    marked[1].markers.push_back(cue);
    EXPECT_EQ(ProjectFormat::requiredFormat(marked), 7);
    auto panned = timelines;
    panned[0].tracks[1].clips[0].audioPan = std::nan("");
    EXPECT_EQ(ProjectFormat::requiredFormat(panned), 7);
}

TEST(ProjectFormat, EarlierEditorNotice) {
    EXPECT_EQ(EarlierEditorNotice::encoded(), R"({"klavoraFormat":4,"timelineFile":"document.json"})");
    EXPECT_TRUE(EarlierEditorNotice::isNotice(R"({"timelineFile":"x"})"));
    EXPECT_FALSE(EarlierEditorNotice::isNotice(R"({"timelineFile":4})"));
    EXPECT_FALSE(EarlierEditorNotice::isNotice(R"({"klavoraFormat":4})"));
    EXPECT_FALSE(EarlierEditorNotice::isNotice(ProjectFormat::encode(sampleProject())));
}

TEST(ProjectFormat, MadeFromASequenceBookWithPackagedLookUpTables) {
    auto lut = [](const std::string& type, std::optional<std::string> path) {
        Effect effect;
        effect.id = type + path.value_or("-");
        effect.type = type;
        effect.paramSchema = 2;  // current effects come back as they were written
        if (path) effect.params["path"].string = *path;
        return effect;
    };
    ProjectSequenceBook book;
    book.timelines = {sampleTimeline("A"), sampleTimeline("B")};
    book.timelines[0].tracks[0].clips[0].effects =
        std::vector<Effect>{lut("grade.lut", "/home/u/looks/warm.cube"), lut("grade.lut", "/elsewhere/cold.cube"),
                            lut("grade.other", "/home/u/looks/warm.cube"), lut("grade.lut", std::nullopt)};
    book.timelines[1].tracks[0].clips[0].effects = std::vector<Effect>{lut("grade.lut", "/home/u/looks/warm.cube")};
    book.activeTimelineId = "B";
    book.openTimelineIds = {"A", "B"};
    book.viewStates = {{"A", SequenceSurfaceState{}}, {"gone", SequenceSurfaceState{}}};

    auto project = makeProjectFormat(book, {{"/home/u/looks/warm.cube", "luts/warm.cube"}});
    EXPECT_EQ(project.klavoraFormat, 4);
    auto path = [&](int timeline, int effect) {
        return project.timelines[timeline].tracks[0].clips[0].effects->at(effect).params.at("path").string;
    };
    EXPECT_EQ(path(0, 0), "luts/warm.cube");
    EXPECT_EQ(path(0, 1), "/elsewhere/cold.cube");       // not packaged
    EXPECT_EQ(path(0, 2), "/home/u/looks/warm.cube");    // not a look-up table
    EXPECT_FALSE(project.timelines[0].tracks[0].clips[0].effects->at(3).params.count("path"));
    EXPECT_EQ(path(1, 0), "luts/warm.cube");
    EXPECT_EQ(project.activeTimelineId, "B");
    EXPECT_EQ(project.openTimelineIds, (std::vector<std::string>{"A", "B"}));
    ASSERT_TRUE(project.viewStates);
    EXPECT_EQ(project.viewStates->size(), 1u);
    EXPECT_TRUE(project.viewStates->count("A"));

    // Without packaged tables the timelines are written as they are.
    auto plain = makeProjectFormat(book, {});
    EXPECT_EQ(plain.timelines, book.timelines);
    EXPECT_EQ(ProjectFormat::decode(ProjectFormat::encode(project)).timelines[0].tracks[0].clips[0].effects,
              project.timelines[0].tracks[0].clips[0].effects);
}
