#pragma once
// Small valid projects for the package tests.

#include "KlavoraEditor/persistence/package/ProjectFormat.h"

#include <string>

namespace packagetest {

inline klavora::editor::Clip sampleClip(const std::string& id, std::int64_t start, std::int64_t duration,
                                        klavora::editor::MediaKind kind = klavora::editor::MediaKind::video) {
    klavora::editor::Clip clip;
    clip.id = id;
    clip.mediaRef = "media-" + id;
    clip.mediaType = kind;
    clip.sourceClipType = kind;
    clip.startFrame = start;
    clip.durationFrames = duration;
    return clip;
}

inline klavora::editor::Timeline sampleTimeline(const std::string& id, int clips = 2) {
    using namespace klavora::editor;
    Timeline timeline;
    timeline.id = id;
    Track video;
    video.id = "V1";
    for (int i = 0; i < clips; ++i) video.clips.push_back(sampleClip(id + "-c" + std::to_string(i), i * 30, 30));
    Track audio;
    audio.id = "A1";
    audio.type = MediaKind::audio;
    audio.clips.push_back(sampleClip(id + "-a0", 0, 60, MediaKind::audio));
    timeline.tracks = {video, audio};
    return timeline;
}

inline klavora::editor::ProjectFormat sampleProject() {
    klavora::editor::ProjectFormat project;
    project.timelines = {sampleTimeline("T1"), sampleTimeline("T2", 1)};
    project.activeTimelineId = "T1";
    project.openTimelineIds = std::vector<std::string>{"T1", "T2"};
    return project;
}

}  // namespace packagetest
