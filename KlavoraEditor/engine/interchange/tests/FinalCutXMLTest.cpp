#include "KlavoraEditor/engine/interchange/FinalCutXML.h"
#include "KlavoraEditor/engine/interchange/InterchangeDelivery.h"
#include "KlavoraEditor/engine/interchange/tests/InterchangeTestSupport.h"
#include "platform/fs/fs.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using namespace interchangetest;

TEST(FinalCutXML, TheDocumentSaysWhatTheTimelineHolds) {
    testsupport::TempDir dir;
    EditedTimeline edit(dir.path());
    InterchangeDeliveryRequest request;
    request.timeline = edit.timeline;
    request.resolver = edit.resolver;
    request.format = DeliveryFormat::fcpxml;
    request.fcpxmlVersion = FCPXMLRevision::v1_13;
    writeInterchange(dir / "out.fcpxml", request);
    ASSERT_TRUE(wellFormed(dir / "out.fcpxml"));
    const std::string text = platform::fs::read_file(dir / "out.fcpxml");
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n<fcpxml version=\"1.13\">", 0), 0u);
    XPathDocument xml(dir / "out.fcpxml");
    EXPECT_EQ(xml.text("/fcpxml/resources/format[@id='r1']/@name"), "FFVideoFormat1080p30");
    EXPECT_EQ(xml.text("/fcpxml/resources/format[@id='r1']/@frameDuration"), "1/30s");
    EXPECT_EQ(xml.text("count(/fcpxml/resources/asset)"), "2");
    EXPECT_EQ(xml.text("/fcpxml/resources/asset[@id='asset1']/@format"), "r2");
    EXPECT_EQ(xml.text("count(/fcpxml/resources/asset[@id='asset2']/@format)"), "0");
    EXPECT_EQ(xml.text("/fcpxml/resources/media[@id='media1']/sequence/spine/asset-clip/@ref"), "asset1");
    const std::string project = "/fcpxml/library/event[@name='Klavora Export']/project[@name='Cut & Print']";
    EXPECT_EQ(xml.text(project + "/sequence/@duration"), "5s");
    const std::string gap = project + "/sequence/spine/gap";
    EXPECT_EQ(xml.text("count(" + gap + "/*)"), "4");  // the sound of "a" rides inside its picture
    EXPECT_EQ(xml.text(gap + "/title/@lane"), "2");
    EXPECT_EQ(xml.text(gap + "/title/text/text-style"), "Hello <World>");
    EXPECT_EQ(xml.text(gap + "/title/text-style-def/text-style/@font") + " " + xml.text(gap + "/title/text-style-def/text-style/@fontFace"),
              "Helvetica Bold");
    const std::string a = gap + "/asset-clip[@ref='asset1']";
    EXPECT_EQ(xml.text(a + "/@lane") + " " + xml.text(a + "/@offset") + " " + xml.text(a + "/@start") + " " + xml.text(a + "/@duration"),
              "1 0s 1/2s 3s");
    EXPECT_EQ(xml.text(a + "/adjust-volume/@amount"), "-6.0206");
    const std::string b = gap + "/ref-clip[@ref='media1']";
    EXPECT_EQ(xml.text(b + "/@srcEnable") + " " + xml.text(b + "/@offset") + " " + xml.text(b + "/@start") + " " + xml.text(b + "/@duration"),
              "video 3s 2s 2s");
    EXPECT_EQ(xml.text(b + "/timeMap/timept[2]/@time") + " " + xml.text(b + "/timeMap/timept[2]/@value"), "5s 10s");
    EXPECT_EQ(xml.text(gap + "/asset-clip[@ref='asset2']/@lane"), "-2");

    // Only the version attribute follows the version.
    request.fcpxmlVersion = FCPXMLRevision::v1_10;
    writeInterchange(dir / "old.fcpxml", request);
    std::string older = platform::fs::read_file(dir / "old.fcpxml");
    older.replace(older.find("1.10"), 4, "1.13");
    EXPECT_EQ(older, text);
}

TEST(FinalCutXML, ValueTextsAndAdjustmentsAsTheFormatWantsThem) {
    EXPECT_EQ(FinalCutDocument::timeText(0, 24), "0s");
    EXPECT_EQ(FinalCutDocument::timeText(-12, 24), "-1/2s");
    EXPECT_EQ(FinalCutDocument::timeText(48, 24), "2s");
    EXPECT_EQ(FinalCutDocument::timeText(45, 30), "3/2s");
    EXPECT_EQ(FinalCutDocument::timeText(1, 25), "1/25s");
    EXPECT_EQ(FinalCutDocument::numberText(1.00004), "1");
    EXPECT_EQ(FinalCutDocument::numberText(0.123456), "0.1235");
    EXPECT_EQ(FinalCutDocument::numberText(2.5), "2.5");
    EXPECT_EQ(FinalCutDocument::numberText(-0.0), "0");
    EXPECT_EQ(FinalCutDocument::frameDurationText(29.97), "1001/30000s");
    EXPECT_EQ(FinalCutDocument::frameDurationText(25), "1/25s");
    EXPECT_EQ(FinalCutDocument::videoFormatName(1920, 1080, 29.97), "FFVideoFormat1080p2997");
    EXPECT_EQ(FinalCutDocument::videoFormatName(1080, 1920, 30), std::nullopt);
    EXPECT_EQ(FinalCutDocument::rationalApproximation(0.3333), (std::pair<int64_t, int64_t>{1, 3}));
    EXPECT_EQ(FinalCutDocument::rationalApproximation(1.5), (std::pair<int64_t, int64_t>{3, 2}));
    EXPECT_EQ(FinalCutDocument::rationalApproximation(3.7), (std::pair<int64_t, int64_t>{37, 10}));
    EXPECT_EQ(FinalCutDocument::rationalApproximation(0), (std::pair<int64_t, int64_t>{1, 1}));
    auto face = [](nlohmann::json style) { return FinalCutDocument::resolveFont(style).second; };
    EXPECT_EQ(face({{"fontName", "Helvetica-Bold"}, {"fontWeight", 650}}), "Semibold");
    EXPECT_EQ(face({{"fontName", "Helvetica-Bold"}, {"fontWeight", 650}, {"isItalic", true}}), "Semibold Italic");
    EXPECT_EQ(face({{"fontName", "Helvetica-Bold"}, {"fontWeight", 420}, {"isItalic", true}}), "Italic");

    testsupport::TempDir dir;
    EditedTimeline edit(dir.path());
    Clip& a = edit.timeline.tracks[1].clips[0];
    a.transform.centerX = 0.75;
    a.crop.left = 0.1;
    a.opacity = 0.5;
    Clip& b = edit.timeline.tracks[1].clips[1];
    b.transform.rotation = 90;
    b.transform.flipHorizontal = true;
    for (const auto target : {FCPXMLImporter::fcp, FCPXMLImporter::resolve}) {
        writeFinalCutXML(edit.timeline, edit.resolver, nullptr, FCPXMLRevision::v1_10, target, dir / "t.fcpxml", nullptr);
        XPathDocument xml(dir / "t.fcpxml");
        const std::string clipA = "//asset-clip[@ref='asset1']";
        EXPECT_EQ(xml.text(clipA + "/adjust-transform/@position"), "44.4444 0");
        EXPECT_EQ(xml.text(clipA + "/adjust-crop/trim-rect/@left"), target == FCPXMLImporter::fcp ? "10" : "17.7778");
        EXPECT_EQ(xml.text(clipA + "/adjust-blend/@amount"), "0.5");
        EXPECT_EQ(xml.text("//ref-clip[@ref='media1']/adjust-transform/@rotation"), "-90");
        EXPECT_EQ(xml.text("//ref-clip[@ref='media1']/adjust-transform/@scale"), "-1 1");
    }
}

}  // namespace
}  // namespace klavora::editor
