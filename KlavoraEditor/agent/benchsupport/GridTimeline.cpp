#include "KlavoraEditor/agent/benchsupport/GridTimeline.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"

#include <cstdio>

namespace klavora::editor::benchsupport {

std::string gridUuid(int number) {
    char text[37];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", number, number * 7919);
    return text;
}

void fillGridTimeline(EditorSession& session, int clips) {
    EditorLog::setSink([](EditorLog::Level, std::string_view, std::string_view) {});
    auto timelines = session.timelines;
    auto& tracks = timelines[session.activeTimelineIndex()].tracks;
    tracks.clear();
    for (int i = 0; i < clips; ++i) {
        if (i % kGridClipsPerTrack == 0) {
            tracks.emplace_back();
            tracks.back().id = gridUuid(1000000 + i);
        }
        Clip clip;
        clip.id = gridUuid(i);
        clip.mediaRef = gridUuid(2000000 + i % 50);
        clip.startFrame = (i % kGridClipsPerTrack) * 120;
        clip.durationFrames = 100;
        clip.trimStartFrame = i % 7;
        tracks.back().clips.push_back(std::move(clip));
    }
    session.assignTimelines(std::move(timelines));
}

}  // namespace klavora::editor::benchsupport
