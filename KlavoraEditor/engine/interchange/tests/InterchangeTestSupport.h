#pragma once
// Interchange files read back the way another program would: xmllint for well-formedness and
// libxml2's XPath for what the document says.

#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/delivery/DeliveryAssets.h"
#include "platform/process/process.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace klavora::editor::interchangetest {

namespace fs = std::filesystem;

inline bool wellFormed(const fs::path& file) {
    platform::process::SpawnOptions options;
    options.argv = {"xmllint", "--noout", "--nonet", fs::absolute(file).string()};  // an absolute path: never read as an option
    const auto result = platform::process::run(options, std::chrono::seconds(30));
    EXPECT_TRUE(result.err.empty()) << result.err;
    return result.status.success();
}

class XPathDocument {
public:
    explicit XPathDocument(const fs::path& file) : doc_(xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET), xmlFreeDoc) {
        EXPECT_NE(doc_, nullptr) << file;
    }
    // The string value of an XPath expression (string(), count() and the like).
    std::string text(const std::string& expression) const {
        std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(xmlXPathNewContext(doc_.get()), xmlXPathFreeContext);
        std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context.get()), xmlXPathFreeObject);
        if (!result) return "<invalid>";
        xmlChar* value = xmlXPathCastToString(result.get());
        std::string out = reinterpret_cast<const char*>(value);
        xmlFree(value);
        return out;
    }

private:
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc_;
};

inline Clip clip(const std::string& id, const std::string& media, MediaKind kind, std::int64_t start, std::int64_t duration,
                 std::int64_t trimStart = 0) {
    Clip c;
    c.id = id;
    c.mediaRef = media;
    c.mediaType = kind;
    c.sourceClipType = kind;
    c.startFrame = start;
    c.durationFrames = duration;
    c.trimStartFrame = trimStart;
    return c;
}

inline Track track(const std::string& id, MediaKind kind, std::vector<Clip> clips) {
    Track t;
    t.id = id;
    t.type = kind;
    t.clips = std::move(clips);
    return t;
}

// Two cuts of one movie, the second dissolving in at double speed, their sound, and a title above:
// 30 fps, 1920 by 1080. The media files exist (empty) in `dir`.
struct EditedTimeline {
    Timeline timeline;
    AssetResolver resolver;

    explicit EditedTimeline(const fs::path& dir) {
        std::ofstream(dir / "Take 1.mov") << "";
        std::ofstream(dir / "Music.wav") << "";
        timeline.id = "T1";
        timeline.name = "Cut & Print";
        timeline.fps = 30;
        timeline.width = 1920;
        timeline.height = 1080;
        Clip title = clip("title", "title-media", MediaKind::text, 0, 60);
        title.textContent = "Hello <World>";
        Clip first = clip("a", "M", MediaKind::video, 0, 90, 15);
        first.linkGroupId = "G1";
        Clip second = clip("b", "M", MediaKind::video, 90, 60, 120);
        second.speed = 2;
        Transition dissolve;
        dissolve.kind = TransitionKind::crossDissolve;
        dissolve.durationFrames = 10;
        second.incomingTransition = dissolve;
        Clip firstSound = clip("a-sound", "M", MediaKind::audio, 0, 90, 15);
        firstSound.linkGroupId = "G1";
        firstSound.volume = 0.5;
        Clip music = clip("music", "W", MediaKind::audio, 0, 150);
        music.fadeOutFrames = 12;
        timeline.tracks = {track("V2", MediaKind::video, {title}), track("V1", MediaKind::video, {first, second}),
                           track("A1", MediaKind::audio, {firstSound}), track("A2", MediaKind::audio, {music})};
        AssetManifestEntry movie;
        movie.id = "M";
        movie.name = "Take 1";
        movie.type = MediaKind::video;
        movie.duration = 10;
        movie.sourceWidth = 1920;
        movie.sourceHeight = 1080;
        movie.sourceFPS = 30;
        movie.hasAudio = true;
        movie.url = dir / "Take 1.mov";
        AssetManifestEntry wav;
        wav.id = "W";
        wav.name = "Music";
        wav.type = MediaKind::audio;
        wav.duration = 5;
        wav.hasAudio = true;
        wav.url = dir / "Music.wav";
        resolver.entries = {movie, wav};
    }
};

}  // namespace klavora::editor::interchangetest
