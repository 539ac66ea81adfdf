#include "KlavoraEditor/engine/delivery/DeliveryCheckFindings.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using Kind = DeliveryCheckFinding::Kind;

DeliveryCheckPlan plan30(int64_t frames) {
    DeliveryCheckPlan plan;
    plan.fps = 30;
    plan.totalFrames = frames;
    plan.visible = CheckRangeList{{0, frames}};
    plan.audible = {{0, frames}};
    return plan;
}

TEST(DeliveryCheckFindings, StructuralFindingsNameMissingImportingAndUndecodableMedia) {
    DeliveryCheckPlan plan = plan30(300);
    plan.mediaUses["m"] = {{0, 30, {"c1"}}, {0, 30, {"c2"}}};
    plan.mediaUses["p"] = {{30, 60, {"c3"}}};
    plan.mediaUses["u"] = {{60, 90, {"c4"}}};
    plan.missingMedia = {"m", "p", "unused"};
    plan.pendingMedia = {"p"};
    plan.mediaNames = {{"p", "Pending"}};
    plan.gaps = {{90, 91, {"c4", "c5"}}, {120, 132, {}}};
    const auto findings = structuralFindings(plan, {"u", "m"}, {"u", "m"});
    ASSERT_EQ(findings.size(), 5u);
    EXPECT_EQ(findings[0].detail, "Media is missing, so this part shows black or silence.");
    EXPECT_EQ(findings[0].clipIds, (std::vector<std::string>{"c1", "c2"}));
    EXPECT_EQ(findings[1].detail, "\u201CPending\u201D was still importing when the export started, so it is missing here.");
    EXPECT_EQ(findings[2].kind, Kind::offlineMedia);  // "u" is offline as well, so it is reported once, as missing
    EXPECT_EQ(findings[2].mediaRef, "u");
    EXPECT_EQ(findings[3].detail, "A one-frame gap flashes black here.");
    EXPECT_EQ(findings[4].detail, "Nothing is on screen for 12 frames, so the picture is black.");
}

TEST(DeliveryCheckFindings, BlackPictureIsReportedUnlessTheTimelineExplainsIt) {
    DeliveryCheckPlan plan = plan30(600);
    plan.intendedDark = {{300, 340}};
    plan.gaps = {{400, 460, {}}};
    const auto structural = structuralFindings(plan, {}, {});
    const std::vector<OutputPictureSurvey::BlackRun> runs = {
        {0, 60},     // the opening two seconds: edge
        {100, 145},  // 1.5 s in the middle
        {200, 230},  // exactly one second
        {300, 350},  // 80 % intended dark
        {400, 460},  // a gap
    };
    const auto findings = pictureFindings(plan, structural, runs, 30);
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].detail, "The picture is black for 1.5 seconds.");
    EXPECT_EQ(findings[1].detail, "The picture is black for 1 second.");
    // A file at another rate is scaled into the plan's frames.
    EXPECT_EQ(pictureFindings(plan, structural, {{50, 75}}, 15).at(0).startFrame, 100);
}

TEST(DeliveryCheckFindings, SoundFindings) {
    DeliveryCheckPlan plan = plan30(900);
    OutputAudioSurvey::Report report;
    report.hasAudioTrack = true;
    report.windowSeconds = 0.1;
    report.windowPower.assign(300, 0.01f);
    for (int i = 50; i < 90; ++i) report.windowPower[std::size_t(i)] = 0;   // 40 windows: a dropout
    for (int i = 100; i < 139; ++i) report.windowPower[std::size_t(i)] = 0; // 39 windows: none
    for (int i = 260; i < 300; ++i) report.windowPower[std::size_t(i)] = 0; // to the end
    report.clipSpans = {{12.0, 12.2, 1.0f}};
    report.truePeak = 0.95f;
    report.truePeakSeconds = 20;
    const auto findings = audioFindings(plan, report);
    ASSERT_EQ(findings.size(), 4u);
    EXPECT_EQ(findings[0].detail, "The sound drops out for 4 seconds while audio clips should be playing.");
    EXPECT_EQ(findings[0].startFrame, 150);
    EXPECT_EQ(findings[1].startFrame, 780);
    EXPECT_EQ(findings[2].detail, "The sound clips here (0.0 dB peak), so it will be heard as distortion.");
    EXPECT_EQ(findings[3].detail, "The loudest peak reaches -0.4 dBTP, above the -1 dBTP most platforms ask for.");
    EXPECT_EQ(findings[3].severity, DeliveryCheckFinding::Severity::info);

    report.truePeak = 1.0f;
    EXPECT_EQ(audioFindings(plan, report).size(), 3u);
    report.hasAudioTrack = false;
    const auto silent = audioFindings(plan30(0), report);
    ASSERT_EQ(silent.size(), 1u);
    EXPECT_EQ(silent[0].endFrame, 1);
}

TEST(DeliveryCheckFindings, FiftyPerKindThenNumberedInTimeOrder) {
    std::vector<DeliveryCheckFinding> findings;
    for (int i = 0; i < 51; ++i) {
        DeliveryCheckFinding gap;
        gap.kind = Kind::gap;
        gap.startFrame = 1000 - i;
        gap.endFrame = 1001 - i;
        gap.detail = "here.";
        findings.push_back(gap);
    }
    DeliveryCheckFinding black;
    black.kind = Kind::black;
    black.startFrame = 951;
    findings.push_back(black);
    const auto final = finalFindings(mergedFindings(findings));
    ASSERT_EQ(final.size(), 51u);
    EXPECT_EQ(final.front().id, "f1");
    EXPECT_EQ(final.front().startFrame, 950);
    EXPECT_EQ(final[1].kind, Kind::black);  // same start as a gap: black ranks first
    EXPECT_EQ(final[50].detail, "here. 1 more like this is not listed.");
    EXPECT_EQ(secondsText(75, 30), "2.5 seconds");
    EXPECT_EQ(levelText(1.2, "dB"), "+1.6 dB");
}

}  // namespace
}  // namespace klavora::editor
