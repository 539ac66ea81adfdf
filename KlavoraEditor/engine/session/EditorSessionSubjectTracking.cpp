// Subject analysis of one clip: the request's checks, the sampling of frames, the exclusive job
// (one analysis at a time in the process), the guard that drops the result when the clip or its
// file changed meanwhile, and the subject's path. Find mode looks for faces, people or the salient
// region by itself; track mode follows a drawn box.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/engine/session/AudioAnalysisGate.h"
#include "KlavoraEditor/engine/session/SubjectFramingPlan.h"
#include "platform/tracking/object_tracker.h"
#include "platform/tracking/subject_finder.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

namespace {

namespace tracking = platform::tracking;

constexpr int64_t kMaxSpanSeconds = 1200;

ConcurrencyGate& subjectAnalysisGate() {
    static ConcurrencyGate gate(1);
    return gate;
}

struct AnalysisSnapshot {
    SubjectAnalysisRequest request;
    Clip clip;
    std::string timelineId;
    std::filesystem::path url;
    SourceFileStamp stamp;
    int64_t fps = 0;
    bool isImage = false;
    FrameRange frames;
    std::vector<SubjectMoment> moments;
};

struct AnalysisResult {
    std::vector<SubjectSample> samples;
};

SubjectBox subjectBoxOf(const tracking::TrackingBox& box) { return {box.x, box.y, box.width, box.height}; }

ScoredSubjectBox scoredOf(const tracking::ScoredBox& box) { return {subjectBoxOf(box.box), box.confidence}; }

std::vector<ScoredSubjectBox> scoredOf(const std::vector<tracking::ScoredBox>& boxes) {
    std::vector<ScoredSubjectBox> out;
    for (const auto& box : boxes) out.push_back(scoredOf(box));
    return out;
}

tracking::FindDetect findDetectOf(SubjectDetect detect) {
    switch (detect) {
    case SubjectDetect::face: return tracking::FindDetect::face;
    case SubjectDetect::body: return tracking::FindDetect::body;
    case SubjectDetect::saliency: return tracking::FindDetect::saliency;
    case SubjectDetect::automatic: break;
    }
    return tracking::FindDetect::automatic;
}

// The vision backends raise their own errors; the session reports them as analysis failures.
template <class Work>
auto translatingVisionErrors(Work&& work) {
    try {
        return work();
    } catch (const tracking::TrackingCancelled&) {
        throw OperationCancelled();
    } catch (const tracking::TrackingError& error) {
        throw ClipDerivationError(error.what());
    }
}

std::vector<SubjectSample> trackSamples(tracking::ObjectTracker& tracker, const AnalysisSnapshot& snapshot,
                                        const std::vector<tracking::TrackingMoment>& moments,
                                        const EditorSession::ProgressReporter& progress,
                                        const std::atomic<bool>& cancelled) {
    const SubjectBox& box = *snapshot.request.box;
    const auto tracked = translatingVisionErrors([&] {
        return tracker.track(snapshot.url, moments, {box.x, box.y, box.width, box.height}, progress, cancelled);
    });
    std::vector<SubjectSample> samples;
    for (const auto& sample : tracked) {
        SubjectSample subject{sample.frame, {}, sample.startsShot};
        if (sample.box) subject.candidates.tracked = ScoredSubjectBox{subjectBoxOf(*sample.box), 1.0};
        samples.push_back(std::move(subject));
    }
    return samples;
}

std::vector<SubjectSample> findSamples(tracking::SubjectFinder& finder, const AnalysisSnapshot& snapshot,
                                       const std::vector<tracking::TrackingMoment>& moments,
                                       const EditorSession::ProgressReporter& progress,
                                       const std::atomic<bool>& cancelled) {
    tracking::FindRequest request{snapshot.url, snapshot.isImage, moments, findDetectOf(snapshot.request.detect), {}};
    request.secondsOfFrame = [clip = snapshot.clip, fps = std::max<int64_t>(snapshot.fps, 1)](int64_t frame) {
        return EditorSession::subjectSampleSeconds(frame, clip, fps);
    };
    const auto found = translatingVisionErrors([&] { return finder.find(request, progress, cancelled); });
    std::vector<SubjectSample> samples;
    for (const auto& sample : found) {
        SubjectCandidates candidates{scoredOf(sample.candidates.faces), scoredOf(sample.candidates.bodies),
                                     scoredOf(sample.candidates.salient), std::nullopt, std::nullopt};
        if (sample.candidates.attention) candidates.attention = scoredOf(*sample.candidates.attention);
        samples.push_back({sample.frame, std::move(candidates), sample.startsShot});
    }
    return samples;
}

} // namespace

bool SubjectBox::isUsable() const {
    return tracking::TrackingBox{x, y, width, height}.isUsable();
}

double EditorSession::subjectSampleSeconds(int64_t frame, const Clip& clip, int64_t fps) {
    return (std::floor(clip.sourceFrameAt(frame) + 0.000001) + 0.5) / static_cast<double>(std::max<int64_t>(fps, 1));
}

std::vector<SubjectMoment> EditorSession::subjectMoments(const Clip& clip, int64_t from, int64_t to, int64_t stride,
                                                         int64_t fps) {
    std::vector<SubjectMoment> moments;
    if (from >= to) return moments;
    stride = std::max<int64_t>(stride, 1);
    for (int64_t frame = from; frame < to; frame += stride) moments.push_back({frame, subjectSampleSeconds(frame, clip, fps)});
    if (moments.back().frame != to - 1) moments.push_back({to - 1, subjectSampleSeconds(to - 1, clip, fps)});
    return moments;
}

void EditorSession::analyzeSubject(const SubjectAnalysisRequest& request, Completion<SubjectAnalysisOutcome> completion) {
    const Clip* found = findClip(request.clipId);
    if (!found) throw ClipDerivationError("The active timeline has no clip " + request.clipId + ".");
    const Clip clip = *found;
    if ((clip.mediaType != MediaKind::video && clip.mediaType != MediaKind::image) ||
        clip.sourceClipType == MediaKind::sequence || clip.solidColorHex)
        throw ClipDerivationError(
            "Subject analysis reads a video or image clip's own picture, not text, sound, a color or a nested timeline.");
    const auto files = resolveManifestEntryURLs();
    auto file = files.find(clip.mediaRef);
    auto asset = mediaAssetsById().find(clip.mediaRef);
    const bool inProgress = asset != mediaAssetsById().end() && asset->second->isGenerationInProgress();
    if (file == files.end() || clipMediaIsUnavailable(clip) || inProgress ||
        statFileStamp(file->second).kind != SourceFileStamp::Kind::regular)
        throw ClipDerivationError("The clip's source is unavailable. Relink it before analysing it.");

    const int64_t clipStart = clip.startFrame;
    const int64_t clipEnd = clip.startFrame + clip.durationFrames;
    const int64_t from = request.startFrame ? std::max(*request.startFrame, clipStart) : clipStart;
    const int64_t to = request.endFrame ? std::min(*request.endFrame, clipEnd) : clipEnd;
    if (from >= to)
        throw ClipDerivationError("startFrame and endFrame have to overlap the clip, which spans [" +
                                  std::to_string(clipStart) + ", " + std::to_string(clipEnd) + ").");
    const int64_t fps = activeTimeline().fps;
    if (to - from > fps * kMaxSpanSeconds)
        throw ClipDerivationError("Analyse up to 20 minutes at a time; narrow startFrame and endFrame.");

    AnalysisSnapshot snapshot{request, clip, activeTimeline().id, file->second, statFileStamp(file->second), fps,
                              clip.mediaType == MediaKind::image, {}, {}};
    if (!request.box) {
        // About 300 samples over the span, but at least two and at most ten a second.
        const double interval = std::clamp(
            static_cast<double>(to - from) / static_cast<double>(std::max<int64_t>(fps, 1)) / 300.0, 0.1, 0.5);
        const int64_t stride = std::max<int64_t>(std::llround(interval * static_cast<double>(fps)), 1);
        snapshot.frames = FrameRange{from, to};
        snapshot.moments = subjectMoments(clip, from, to, stride, fps);
    } else {
        if (!request.box->isUsable())
            throw ClipDerivationError("box takes [x, y, width, height] inside the clip's picture, each 0 to 1.");
        if (clip.mediaType == MediaKind::image)
            throw ClipDerivationError(
                "A still image does not move, so there is nothing to track. Leave box out to find its subject.");
        const int64_t start = request.atFrame.value_or(from);
        if (start < from || start >= to)
            throw ClipDerivationError("atFrame has to be inside the analysed span [" + std::to_string(from) + ", " +
                                      std::to_string(to) + ").");
        const int64_t stride = fps <= 30 ? 1 : 2;
        snapshot.frames = FrameRange{start, to};
        snapshot.moments = subjectMoments(clip, start, to, stride, fps);
    }
    if (previewSessionClosed) throw OperationCancelled();

    auto tracker = objectTracker;
    std::shared_ptr<tracking::SubjectFinder> finder = subjectFinder;
    if (snapshot.request.box ? !tracker : !finder)
        throw ClipDerivationError("Subject analysis is not available on this system.");
    auto permit = std::make_shared<std::unique_ptr<ConcurrencyGate::Permit>>();
    auto background = [snapshot, tracker, finder, permit](const ProgressReporter& progress,
                                                         const std::atomic<bool>& cancelled) {
        *permit = subjectAnalysisGate().acquire(cancelled);
        std::vector<tracking::TrackingMoment> moments;
        for (const SubjectMoment& moment : snapshot.moments) moments.push_back({moment.frame, moment.seconds});
        AnalysisResult result;
        result.samples = snapshot.request.box ? trackSamples(*tracker, snapshot, moments, progress, cancelled)
                                              : findSamples(*finder, snapshot, moments, progress, cancelled);
        if (cancelled) throw OperationCancelled();
        return result;
    };
    auto conclude = [this, snapshot, permit](AnalysisResult result) {
        auto held = std::move(*permit);
        const Clip* now = findClip(snapshot.clip.id);
        if (previewSessionClosed || activeTimeline().id != snapshot.timelineId || !now || !(*now == snapshot.clip))
            throw ClipDerivationError("The clip changed while it was being analysed. Nothing was changed; analyse it again.");
        const auto files = resolveManifestEntryURLs();
        auto file = files.find(snapshot.clip.mediaRef);
        if (file == files.end() || file->second != snapshot.url || !(statFileStamp(snapshot.url) == snapshot.stamp))
            throw ClipDerivationError(
                "The clip's source file changed while it was being analysed. Nothing was changed; analyse it again.");
        if (result.samples.empty()) throw ClipDerivationError("The clip gave no frames to analyse.");
        return result;
    };
    runMediaOperation<AnalysisResult>(
        request.box ? "Tracking the object (pauses during playback)" : "Finding the subject (pauses during playback)",
        ClipDerivationActivity::Kind::media, std::move(background), std::move(conclude),
        [snapshot, permit, completion = std::move(completion)](std::optional<AnalysisResult> result,
                                                               std::exception_ptr error) {
            permit->reset();
            if (!completion) return;
            if (!result) {
                completion(std::nullopt, error);
                return;
            }
            auto path = SubjectFramingPlan::planPath(result->samples, snapshot.request.detect, snapshot.fps);
            if (!path) {
                completion(std::nullopt, std::make_exception_ptr(ClipDerivationError("The clip gave no frames to analyse.")));
                return;
            }
            completion(SubjectAnalysisOutcome{snapshot.clip, snapshot.frames, std::move(*path)}, nullptr);
        });
}

} // namespace klavora::editor
