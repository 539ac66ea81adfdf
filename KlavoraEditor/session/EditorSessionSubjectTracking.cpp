// Subject analysis of one clip: the request's checks, the sampling of frames, the exclusive job
// (one analysis at a time in the process) and the guard that drops the result when the clip or
// its file changed meanwhile.

#include "KlavoraEditor/session/EditorSession.h"

#include "KlavoraEditor/session/AudioAnalysisGate.h"
#include "platform/tracking/object_tracker.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

namespace {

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
    FrameRange frames;
    std::vector<SubjectMoment> moments;
};

struct AnalysisResult {
    std::vector<platform::tracking::TrackedSample> samples;
};

} // namespace

bool SubjectBox::isUsable() const {
    return platform::tracking::TrackingBox{x, y, width, height}.isUsable();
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

    AnalysisSnapshot snapshot{request, clip, activeTimeline().id, file->second, statFileStamp(file->second), fps, {}, {}};
    if (!request.box) {
        // Finding a subject without a box needs face, person and saliency detection, which this
        // system does not provide; following a drawn box works.
        throw ClipDerivationError(
            "Finding a subject on its own is not available on this system. Draw a box around it to track it.");
    }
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
    if (previewSessionClosed) throw OperationCancelled();

    auto tracker = objectTracker;
    auto permit = std::make_shared<std::unique_ptr<ConcurrencyGate::Permit>>();
    auto background = [snapshot, tracker, permit](const ProgressReporter& progress, const std::atomic<bool>& cancelled) {
        *permit = subjectAnalysisGate().acquire(cancelled);
        std::vector<platform::tracking::TrackingMoment> moments;
        for (const SubjectMoment& moment : snapshot.moments) moments.push_back({moment.frame, moment.seconds});
        const SubjectBox& box = *snapshot.request.box;
        AnalysisResult result;
        try {
            result.samples = tracker->track(snapshot.url, moments, {box.x, box.y, box.width, box.height}, progress,
                                            cancelled);
        } catch (const platform::tracking::TrackingCancelled&) {
            throw OperationCancelled();
        } catch (const platform::tracking::TrackingError& error) {
            throw ClipDerivationError(error.what());
        }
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
        "Tracking the object (pauses during playback)", ClipDerivationActivity::Kind::media, std::move(background),
        std::move(conclude),
        [snapshot, permit, completion = std::move(completion)](std::optional<AnalysisResult> result,
                                                               std::exception_ptr error) {
            permit->reset();
            if (!completion) return;
            if (!result) {
                completion(std::nullopt, error);
                return;
            }
            SubjectAnalysisOutcome outcome{snapshot.clip, snapshot.frames, {}};
            outcome.path.kind = SubjectKind::object;
            for (const auto& sample : result->samples) {
                outcome.path.frames.push_back(sample.frame);
                if (sample.box) {
                    outcome.path.boxes.push_back(SubjectBox{sample.box->x, sample.box->y, sample.box->width,
                                                            sample.box->height});
                } else {
                    outcome.path.boxes.push_back(std::nullopt);
                }
                outcome.path.cuts.push_back(false);
            }
            completion(std::move(outcome), nullptr);
        });
}

} // namespace klavora::editor
