#include "KlavoraEditor/engine/interchange/InterchangeDelivery.h"
#include "KlavoraEditor/engine/interchange/PremiereXML.h"
#include "KlavoraEditor/engine/interchange/tests/InterchangeTestSupport.h"
#include "KlavoraEditor/engine/delivery/DeliveryErrors.h"
#include "platform/fs/fs.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using namespace interchangetest;

TEST(PremiereXML, TheDocumentSaysWhatTheTimelineHolds) {
    testsupport::TempDir dir;
    EditedTimeline edit(dir.path());
    InterchangeDeliveryRequest request;
    request.timeline = edit.timeline;
    request.resolver = edit.resolver;
    request.format = DeliveryFormat::xml;
    writeInterchange(dir / "out.xml", request);
    ASSERT_TRUE(wellFormed(dir / "out.xml"));
    const std::string text = platform::fs::read_file(dir / "out.xml");
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"4\">", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 8), "</xmeml>");

    XPathDocument xml(dir / "out.xml");
    const std::string seq = "/xmeml/sequence[@id='sequence-1']";
    EXPECT_EQ(xml.text(seq + "/name"), "Cut & Print");
    EXPECT_EQ(xml.text(seq + "/duration"), "150");
    EXPECT_EQ(xml.text(seq + "/rate/timebase"), "30");
    EXPECT_EQ(xml.text("count(" + seq + "/media/video/track)"), "2");
    EXPECT_EQ(xml.text("count(" + seq + "/media/video/track/clipitem)"), "2");  // the title has no file
    const std::string a = "//clipitem[@id='clipitem-a']";
    EXPECT_EQ(xml.text(a + "/start") + xml.text(a + "/end") + "|" + xml.text(a + "/in") + "|" + xml.text(a + "/out"), "090|15|105");
    EXPECT_EQ(xml.text(a + "/duration"), "300");
    EXPECT_EQ(xml.text(a + "/masterclipid"), "masterclip-G1");
    EXPECT_EQ(xml.text("count(" + a + "/link)"), "2");
    const std::string b = "//clipitem[@id='clipitem-b']";
    EXPECT_EQ(xml.text(b + "/start") + "|" + xml.text(b + "/end") + "|" + xml.text(b + "/in") + "|" + xml.text(b + "/out"), "90|150|120|240");
    EXPECT_EQ(xml.text(b + "/filter/effect[effectid='timeremap']/parameter[parameterid='speed']/value"), "200.0000");
    EXPECT_EQ(xml.text("count(//file[@id='file-M-video']/name)"), "1");
    EXPECT_EQ(xml.text("count(" + b + "/file[@id='file-M-video']/*)"), "0");
    EXPECT_EQ(xml.text("//file[@id='file-M-video']/pathurl"), "file://localhost//" + fileURLString(dir / "Take 1.mov").substr(7));
    EXPECT_NE(xml.text("//file[@id='file-M-video']/pathurl").find("Take%201.mov"), std::string::npos);
    EXPECT_EQ(xml.text("//clipitem[@id='clipitem-a-sound']/filter/effect[effectid='audiolevels']/parameter/value"), "0.5000");
    const std::string fade = seq + "/media/audio/track[2]/transitionitem";
    EXPECT_EQ(xml.text(fade + "/start") + "|" + xml.text(fade + "/end") + "|" + xml.text(fade + "/alignment"), "138|150|end-black");
    EXPECT_EQ(xml.text("count(" + fade + "/cutPointTicks)"), "0");
}

TEST(PremiereXML, NestedTimelinesAreWrittenOnceAndReferencedAfter) {
    testsupport::TempDir dir;
    EditedTimeline edit(dir.path());
    Timeline inner = edit.timeline;
    inner.id = "T2";
    inner.name = "Inner";
    Clip nest = clip("n1", "T2", MediaKind::video, 150, 30);
    nest.sourceClipType = MediaKind::sequence;
    Clip again = nest;
    again.id = "n2";
    again.startFrame = 180;
    Clip loop = clip("back", "T1", MediaKind::video, 0, 30);
    loop.sourceClipType = MediaKind::sequence;
    inner.tracks[1].clips.push_back(loop);
    edit.timeline.tracks[1].clips.push_back(nest);
    edit.timeline.tracks[1].clips.push_back(again);
    TimelineLookup lookup = [&](const std::string& id) -> std::optional<Timeline> {
        if (id == "T2") return inner;
        if (id == "T1") return edit.timeline;
        return std::nullopt;
    };
    writePremiereXML(edit.timeline, edit.resolver, lookup, dir / "nest.xml", nullptr);
    ASSERT_TRUE(wellFormed(dir / "nest.xml"));
    XPathDocument xml(dir / "nest.xml");
    EXPECT_EQ(xml.text("//clipitem[@id='clipitem-n1']/sequence/@id"), "sequence-2");
    EXPECT_EQ(xml.text("//clipitem[@id='clipitem-n1']/sequence/name"), "Inner");
    EXPECT_EQ(xml.text("count(//clipitem[@id='clipitem-n2']/sequence/*)"), "0");
    EXPECT_EQ(xml.text("//clipitem[@id='clipitem-back']/sequence/@id"), "sequence-1");
    EXPECT_EQ(xml.text("//clipitem[@id='clipitem-n1']/out"), "30");
}

TEST(PremiereXML, FiltersAndValuesAsTheFormatWantsThem) {
    testsupport::TempDir dir;
    EditedTimeline edit(dir.path());
    edit.timeline.fps = 24;
    Clip& moved = edit.timeline.tracks[1].clips[0];
    moved.transform.width = 0.5;
    moved.transform.rotation = 10;
    moved.transform.centerX = 0.75;
    moved.crop.left = 0.1;
    moved.opacity = 0.5;
    moved.fadeOutFrames = 12;
    Clip solid = clip("s", "none", MediaKind::video, 150, 10);
    solid.solidColorHex = "#FF000080";
    edit.timeline.tracks[1].clips.push_back(solid);
    writePremiereXML(edit.timeline, edit.resolver, nullptr, dir / "f.xml", nullptr);
    XPathDocument xml(dir / "f.xml");
    const std::string basic = "//clipitem[@id='clipitem-a']/filter/effect[effectid='basic']";
    EXPECT_EQ(xml.text(basic + "/parameter[parameterid='scale']/value"), "50.00");
    EXPECT_EQ(xml.text(basic + "/parameter[parameterid='rotation']/value"), "-10.00");
    EXPECT_EQ(xml.text(basic + "/parameter[parameterid='center']/value/horiz"), "0.25000");
    EXPECT_EQ(xml.text(basic + "/parameter[parameterid='center']/value/vert"), "0.00000");
    const std::string crop = "//clipitem[@id='clipitem-a']/filter/effect[effectid='crop']";
    EXPECT_EQ(xml.text(crop + "/parameter[1]/value") + " " + xml.text(crop + "/parameter[2]/value"), "10.00 0.00");
    EXPECT_EQ(xml.text("//clipitem[@id='clipitem-a']/filter/effect[effectid='opacity']/parameter/value"), "50.0");
    EXPECT_EQ(xml.text("//transitionitem[alignment='end-black']/cutPointTicks"), "127008000000");
    const std::string colour = "//generatoritem[@id='generatoritem-s']/effect/parameter/value";
    EXPECT_EQ(xml.text(colour + "/red") + " " + xml.text(colour + "/green") + " " + xml.text(colour + "/blue") + " " +
                  xml.text(colour + "/alpha"),
              "255 0 0 128");

    EXPECT_EQ(PremiereDocument::xmlTimecodeString(1800, 30, true), "00;01;00;02");
    EXPECT_EQ(PremiereDocument::xmlTimecodeString(17982, 30, true), "00;10;00;00");
    EXPECT_EQ(PremiereDocument::xmlTimecodeString(90000, 25, false), "01:00:00:00");
    EXPECT_EQ(PremiereDocument::rateFor(29.97), (std::pair<int64_t, bool>{30, true}));
    EXPECT_EQ(PremiereDocument::rateFor(23.976), (std::pair<int64_t, bool>{24, true}));
    EXPECT_EQ(PremiereDocument::rateFor(25), (std::pair<int64_t, bool>{25, false}));
    EXPECT_EQ(PremiereDocument::rateFor(30), (std::pair<int64_t, bool>{30, false}));
}

TEST(InterchangeDelivery, RefusesFormatsItDoesNotWrite) {
    testsupport::TempDir dir;
    InterchangeDeliveryRequest request;
    request.format = DeliveryFormat::h264;
    EXPECT_THROW(writeInterchange(dir / "x.xml", request), DeliveryError);
    EXPECT_FALSE(fs::exists(dir / "x.xml"));
}

}  // namespace
}  // namespace klavora::editor
