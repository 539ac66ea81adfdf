// Reframe to subject: the clip the command acts on, whether it can, and the crop and position
// (animated along the subject's path, jumping at shot changes) that make the picture fill the canvas.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/engine/session/SubjectFramingPlan.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

namespace {

double rounded5(double value) { return std::round(value * 100000.0) / 100000.0; }

std::string subjectWord(SubjectKind kind) {
    switch (kind) {
    case SubjectKind::face: return "face";
    case SubjectKind::body: return "person";
    case SubjectKind::saliency: return "subject";
    case SubjectKind::object: break;
    }
    return "object";
}

bool showsOwnPicture(const Clip& clip) {
    return (clip.mediaType == MediaKind::video || clip.mediaType == MediaKind::image) &&
           clip.sourceClipType != MediaKind::sequence && !clip.solidColorHex;
}

double anchor(double centre, double fraction) {
    if (fraction >= 0.9999) return 0.5;
    return rounded5(std::clamp((centre - fraction / 2) / (1 - fraction), 0.0, 1.0));
}

} // namespace

std::optional<Clip> EditorSession::reframeTarget() const {
    std::vector<const Clip*> kept;
    for (const Track& track : activeTimeline().tracks) {
        for (const Clip& clip : track.clips) {
            if (selectedClipIds().count(clip.id)) kept.push_back(&clip);
        }
    }
    const Clip* candidate = nullptr;
    for (const Clip* clip : kept) {
        if (!showsOwnPicture(*clip)) continue;
        if (candidate) return std::nullopt;
        candidate = clip;
    }
    if (!candidate) return std::nullopt;
    for (const Clip* clip : kept) {
        if (clip == candidate) continue;
        if (clip->mediaType != MediaKind::audio || !clip->linkGroupId || clip->linkGroupId != candidate->linkGroupId)
            return std::nullopt;
    }
    return *candidate;
}

std::optional<EditorSession::ReframeFractions> EditorSession::reframeFractions(const Clip& clip) const {
    const auto size = assetSourceSize(clip);
    const Timeline& canvas = activeTimeline();
    if (!size || size->width <= 0 || size->height <= 0 || canvas.width <= 0 || canvas.height <= 0) return std::nullopt;
    const double pa = static_cast<double>(size->width) / static_cast<double>(size->height);
    const double ca = static_cast<double>(canvas.width) / static_cast<double>(canvas.height);
    if (std::fabs(pa - ca) < 0.0001) return ReframeFractions{1, 1};
    if (pa > ca) return ReframeFractions{ca / pa, 1};
    return ReframeFractions{1, pa / ca};
}

bool EditorSession::canReframeToSubject() const {
    if (clipDerivation.isRunning()) return false;
    auto target = reframeTarget();
    if (!target || clipMediaIsUnavailable(*target)) return false;
    if (auto asset = mediaAssetsById().find(target->mediaRef);
        asset != mediaAssetsById().end() && asset->second->isGenerationInProgress())
        return false;
    auto fractions = reframeFractions(*target);
    return fractions && std::min(fractions->widthFraction, fractions->heightFraction) < 0.9999;
}

EditorSession::SubjectReframePlan EditorSession::subjectReframePlan(const SubjectAnalysisOutcome& outcome) const {
    auto fractions = reframeFractions(outcome.clip);
    if (!fractions) return {};
    SubjectReframePlan plan{fractions->widthFraction, fractions->heightFraction, std::nullopt};
    if (std::min(plan.widthFraction, plan.heightFraction) >= 0.9999) return plan;
    plan.centers = SubjectFramingPlan::framingCenters(outcome.path, outcome.clip.startFrame, outcome.clip.durationFrames,
                                                      activeTimeline().fps, plan.widthFraction, plan.heightFraction);
    return plan;
}

void EditorSession::reframeToSubject(const Clip& clip, std::function<void()> done) {
    std::weak_ptr<EditingSession*> alive = lifetime();
    auto finish = [this, alive, done](std::optional<LibraryToast> toast, bool beeps) {
        if (alive.expired()) return;
        if (toast) setMediaPanelToast(std::move(toast));
        if (beeps) beep();
        if (done) done();
    };
    auto failed = [finish](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const OperationCancelled&) {
            finish(LibraryToast{LibraryToast::Kind::warning, "Reframe cancelled."}, false);
        } catch (const std::exception& e) {
            finish(LibraryToast{LibraryToast::Kind::warning, e.what()}, true);
        }
    };
    const SubjectAnalysisRequest request{clip.id, std::nullopt, std::nullopt, SubjectDetect::automatic, std::nullopt,
                                         std::nullopt};
    try {
        analyzeSubject(request, [this, alive, finish, failed](std::optional<SubjectAnalysisOutcome> outcome,
                                                              std::exception_ptr error) {
            if (alive.expired()) return;
            if (!outcome) {
                failed(error);
                return;
            }
            const SubjectReframePlan plan = subjectReframePlan(*outcome);
            if (!plan.centers) {
                const bool found = SubjectFramingPlan::foundFraction(outcome->path.boxes) > 0;
                finish(LibraryToast{LibraryToast::Kind::warning,
                                    found ? "This clip already fills the canvas, so there is nothing to reframe."
                                          : "No subject was found in this clip, so its framing was left alone."},
                       false);
                return;
            }
            try {
                applySubjectReframe(*plan.centers, outcome->clip, "Reframe to Subject", plan.widthFraction,
                                    plan.heightFraction);
            } catch (...) {
                failed(std::current_exception());
                return;
            }
            const std::string subject = subjectWord(outcome->path.kind);
            finish(LibraryToast{LibraryToast::Kind::info, plan.centers->size() > 1
                                                              ? "Reframed to follow the " + subject + "."
                                                              : "Framed on the " + subject + "."},
                   false);
        });
    } catch (...) {
        failed(std::current_exception());
    }
}

void EditorSession::applySubjectReframe(const std::vector<SubjectFramingCenter>& centers, const Clip& expected,
                                        const std::string& actionName, double widthFraction, double heightFraction) {
    const Clip* current = findClip(expected.id);
    if (!current || !(*current == expected))
        throw ClipDerivationError("The clip changed while it was being analysed. Nothing was changed; reframe it again.");
    const double x0 = centers.empty() ? 0.5 : centers.front().x;
    const double y0 = centers.empty() ? 0.5 : centers.front().y;
    const double anchorX = std::clamp(anchor(x0, widthFraction), 0.0, 1.0);
    const double anchorY = std::clamp(anchor(y0, heightFraction), 0.0, 1.0);

    const Timeline& canvas = activeTimeline();
    Crop crop;
    const auto size = assetSourceSize(expected);
    const double ca = static_cast<double>(canvas.width) / static_cast<double>(std::max<int64_t>(canvas.height, 1));
    if (size && size->width >= 1 && size->height >= 1 && ca > 0) {
        const double pa = static_cast<double>(size->width) / static_cast<double>(size->height);
        if (std::fabs(pa - ca) >= 0.0001) {
            if (ca < pa) {
                const double excess = 1 - ca / pa;
                crop.left = excess * anchorX;
                crop.right = excess - crop.left;
            } else {
                const double excess = 1 - pa / ca;
                crop.top = excess * anchorY;
                crop.bottom = excess - crop.top;
            }
        }
    }
    Transform transform;
    const double vw = std::max(1 - crop.left - crop.right, 0.0);
    const double vh = 1 - crop.top - crop.bottom;
    if (vh > 0 && vw > 0) {
        transform.width = 1 / vw;
        transform.height = 1 / vh;
        transform.centerX = transform.width * (0.5 - crop.left);
        transform.centerY = transform.height * (0.5 - crop.top);
    }
    Clip reframed = expected;
    reframed.transform = transform;
    reframed.crop = crop;
    reframed.positionTrack.reset();
    reframed.scaleTrack.reset();
    reframed.rotationTrack.reset();
    reframed.cropTrack.reset();
    if (centers.size() > 1) {
        CropSeries crops;
        PairSeries positions;
        for (const SubjectFramingCenter& center : centers) {
            Crop key;
            key.left = rounded5(std::max(center.x - widthFraction / 2, 0.0));
            key.top = rounded5(std::max(center.y - heightFraction / 2, 0.0));
            key.right = rounded5(std::max(1 - key.left - widthFraction, 0.0));
            key.bottom = rounded5(std::max(1 - key.top - heightFraction, 0.0));
            const Interpolation interpolation = center.cut ? Interpolation::hold : Interpolation::linear;
            crops.keyframes.push_back({center.frame, key, interpolation});
            positions.keyframes.push_back(
                {center.frame, AxisPair{rounded5(-key.left / widthFraction), rounded5(-key.top / heightFraction)},
                 interpolation});
        }
        reframed.cropTrack = std::move(crops);
        reframed.positionTrack = std::move(positions);
    }

    Timeline edited = activeTimeline();
    auto location = clipLocationInTimeline(expected.id, edited);
    if (!location) throw OperationCancelled();
    edited.tracks[location->trackIndex].clips[location->clipIndex] = reframed;
    replaceActiveTimelineValidated(edited, actionName);
}

} // namespace klavora::editor
