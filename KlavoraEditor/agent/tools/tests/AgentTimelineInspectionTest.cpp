#include "KlavoraEditor/agent/tools/AgentTimelineInspection.h"
#include "KlavoraEditor/agent/tools/tests/AgentToolsTestSupport.h"

#include "KlavoraEditor/engine/clipops/DerivedMediaBinding.h"
#include "KlavoraEditor/engine/composer/DefaultComposerServices.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "testsupport/temp_dir.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using nlohmann::json;
using toolstest::ToolsProject;
using namespace AgentTimelineInspection;

TEST(TimelineView, SamplesBoundsAndTheClipsAFrameShows) {
    EXPECT_EQ(sampleFrames(0, 100, 6), (std::vector<std::int64_t>{8, 25, 41, 58, 75, 91}));
    EXPECT_EQ(sampleFrames(10, 13, 3), (std::vector<std::int64_t>{10, 11, 12}));
    EXPECT_EQ(sampleFrames(0, 100, 1), (std::vector<std::int64_t>{50}));
    EXPECT_EQ(renderBound(3840, 2160), (std::pair<std::int64_t, std::int64_t>{512, 288}));
    EXPECT_EQ(renderBound(1080, 1920), (std::pair<std::int64_t, std::int64_t>{288, 512}));
    EXPECT_EQ(renderBound(320, 240), (std::pair<std::int64_t, std::int64_t>{320, 240}));

    Timeline timeline;
    Track video;
    video.type = MediaKind::video;
    Clip a;
    a.id = "a";
    a.durationFrames = 10;
    Clip captionOne = a, captionTwo = a;
    captionOne.id = "c1";
    captionTwo.id = "c2";
    captionOne.captionGroupId = captionTwo.captionGroupId = std::string("g");
    video.clips = {a, captionOne, captionTwo};
    Track hidden = video;
    hidden.hidden = true;
    hidden.clips = {a};
    hidden.clips[0].id = "h";
    timeline.tracks = {video, hidden};
    EXPECT_EQ(clipIdsAtFrame(timeline, 5), (std::vector<std::string>{"a", "g"}));
    EXPECT_TRUE(clipIdsAtFrame(timeline, 10).empty());
}

TEST(TimelineView, RendersLabelledJpegFramesOfTheCut) {
    ToolsProject p;
    testsupport::TempDir caches;
    DerivedMediaBinding::install(p.session(), std::make_shared<DefaultComposerServices>(caches.path().string()));
    p.addMovie("bars", "smptebars", 2, false, 320, 180);
    ToolsProject::replyJson(p.call("project_configure", {{"width", 640}, {"height", 360}}));
    ToolsProject::replyJson(p.call("clips_place", {{"entries", {{{"mediaRef", "bars"}, {"startFrame", 0}, {"trackIndex", 0}}}}}));

    auto reply = p.call("timeline_view", {{"startFrame", 0}, {"endFrame", 60}, {"maxFrames", 2}});
    ASSERT_FALSE(reply.isError) << reply.firstText();
    ASSERT_EQ(reply.content.size(), 3u);
    EXPECT_EQ(reply.content[0].kind, ToolReplyBlock::Kind::image);
    EXPECT_EQ(reply.content[0].mediaType, "image/jpeg");
    EXPECT_EQ(reply.content[0].base64.rfind("/9j/", 0), 0u);  // a JPEG's first bytes
    const auto details = json::parse(reply.content[2].text);
    EXPECT_EQ(details["width"], 512);
    EXPECT_EQ(details["height"], 288);
    EXPECT_EQ(details["frames"][0]["frame"], 15);
    EXPECT_EQ(details["frames"][1]["frame"], 45);
    // The label strip darkens the top left corner of the bars' white first column.
    const auto bytes = QByteArray::fromBase64(QByteArray::fromStdString(reply.content[0].base64));
    const QImage picture = QImage::fromData(bytes, "JPEG");
    ASSERT_EQ(picture.width(), 512);
    EXPECT_LT(qGray(picture.pixel(3, 3)), 100);
    EXPECT_GT(qGray(picture.pixel(3, 100)), 150);

    const std::vector<std::pair<json, std::string>> refusals = {
        {json{{"startFrame", 500}}, "timeline_view.startFrame is 500; the timeline's frames are [0, 150)."},
        {json{{"startFrame", 5}, {"endFrame", 3}}, "timeline_view.endFrame has to come after startFrame 5."},
        {json{{"frame", 1}}, "timeline_view does not take 'frame'. It takes: endFrame, maxFrames, startFrame."},
    };
    for (const auto& [arguments, message] : refusals) EXPECT_EQ(p.call("timeline_view", arguments).firstText(), message);
}

}  // namespace
}  // namespace klavora::editor
