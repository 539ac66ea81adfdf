// The one entry into the composition builder: validation, lanes, audio mix and video composition.
#include "KlavoraEditor/engine/composer/TimelineComposer.h"

#include "KlavoraEditor/engine/composer/StageLog.h"
#include "KlavoraEditor/engine/composer/UncomposableTimeline.h"
#include "KlavoraEditor/core/model/UnicodeText.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace klavora::editor {

using platform::media::MediaTime;
using platform::media::MediaTimeRange;
using platform::media::Size;

ComposedTimeline TimelineComposer::build(Timeline ownTimeline, Size pixelSize, ResolveURL resolveURL,
                                         ResolveSourceSize resolveSourceSize, ResolveTimeline resolveTimeline,
                                         std::set<std::string> missingMediaRefs, bool exactAudioEnvelopes,
                                         ComposerServices& services, std::function<bool()> isCancelled) {
    const auto shared = std::make_shared<const Timeline>(std::move(ownTimeline));
    const Timeline& timeline = *shared;
    StageLog::write(1, fmt::format("build fps={} size={}x{} tracks={}", timeline.fps, timeline.width, timeline.height,
                                   timeline.tracks.size()));
    // A frame rate beyond a media timescale cannot count composition time either.
    if (timeline.fps < 1 || timeline.width < 1 || timeline.height < 1 ||
        timeline.fps > std::numeric_limits<std::int32_t>::max()) {
        const std::string reason = fmt::format("fps={} size={}x{}", timeline.fps, timeline.width, timeline.height);
        StageLog::write(5, "build: the timeline is not valid " + reason);
        throw UncomposableTimeline(reason);
    }

    CompositionPass pass;
    pass.composition = std::make_shared<platform::media::Composition>();
    pass.timescale = static_cast<std::int32_t>(timeline.fps);
    pass.pixelSize = pixelSize;
    pass.resolveURL = std::move(resolveURL);
    pass.resolveSourceSize = resolveSourceSize ? std::move(resolveSourceSize) : noSourceSize();
    pass.resolveTimeline = resolveTimeline ? std::move(resolveTimeline) : noTimeline();
    pass.missingMediaRefs = std::move(missingMediaRefs);
    pass.exactAudioEnvelopes = exactAudioEnvelopes;
    pass.services = &services;
    pass.isCancelled = std::move(isCancelled);
    std::size_t clipCount = 0;
    for (const Track& track : timeline.tracks) clipCount += track.clips.size();
    pass.clipNaturalSizes.reserve(clipCount);
    pass.clipTransforms.reserve(clipCount);

    for (std::size_t i = 0; i < timeline.tracks.size(); ++i) {
        const Track& track = timeline.tracks[i];
        // Clips reach the lanes in start order without titles; most tracks already are, and then need no copy.
        bool ready = true;
        for (std::size_t c = 0; c < track.clips.size() && ready; ++c)
            ready = track.clips[c].mediaType != MediaKind::text &&
                    (c == 0 || track.clips[c - 1].startFrame <= track.clips[c].startFrame);
        std::vector<Clip> copied;
        if (!ready) {
            for (const Clip& clip : track.clips)
                if (clip.mediaType != MediaKind::text) copied.push_back(clip);
            sortClipsByStartFrame(copied);
        }
        const std::vector<Clip>& clips = ready ? track.clips : copied;
        if (clips.empty()) continue;
        const auto index = static_cast<std::int64_t>(i);
        if (track.type == MediaKind::audio)
            composeAudioLanes(clips, index, std::nullopt, false, 0, pass);
        else
            composeVideoLanes(clips, index, std::nullopt, 0, pass);
    }
    composeLinkedAudioCrossfades(timeline, pass);
    pass.checkCancelled();

    MediaTime videoEnd = MediaTime::zero();
    for (const LaneMapping& lane : pass.trackMappings)
        if (lane.isVideo && lane.endTime.is_numeric()) videoEnd = platform::media::max(videoEnd, lane.endTime);
    const MediaTime contentEnd(timelineEndFrame(timeline.tracks), pass.timescale);
    const MediaTime end = platform::media::max(videoEnd, contentEnd);
    if (end > MediaTime::zero()) {
        if (auto black = makeBlackBackgroundLane(*pass.composition, services, MediaTimeRange(MediaTime::zero(), end),
                                                 pixelSize.width, pixelSize.height))
            pass.trackMappings.push_back(std::move(*black));
    }

    ComposedTimeline result;
    result.audioMix = makeAudioMix(timeline, pass.trackMappings);
    auto video = std::make_shared<platform::media::VideoComposition>();
    video->render_size = pixelSize;
    video->frame_duration = MediaTime(1, pass.timescale);
    for (auto& recipe : makeVideoInstructions(shared, pass.trackMappings, pass.clipNaturalSizes, pass.clipTransforms,
                                              pass.resolveTimeline, pass.composition->duration(), pixelSize))
        video->instructions.push_back(std::move(recipe));
    result.videoComposition = std::move(video);

    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(pass.notes.size());
    for (const std::string& note : pass.notes) keyed.emplace_back(canonicalForm(note), note);
    // UTF-8 byte order is code point order.
    std::sort(keyed.begin(), keyed.end());
    for (auto& [key, note] : keyed)
        if (result.notes.empty() || canonicalForm(result.notes.back()) != key) result.notes.push_back(std::move(note));

    result.composition = pass.composition;
    result.trackMappings = std::move(pass.trackMappings);
    result.clipNaturalSizes = std::move(pass.clipNaturalSizes);
    result.clipTransforms = std::move(pass.clipTransforms);
    result.offlineMediaRefs = std::move(pass.offlineMediaRefs);
    result.unprocessableMediaRefs = std::move(pass.unprocessableMediaRefs);
    result.unreadableMediaRefs = std::move(pass.unreadableMediaRefs);
    return result;
}

}  // namespace klavora::editor
