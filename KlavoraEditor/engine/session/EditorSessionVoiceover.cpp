// Voiceover takes onto the timeline: starting the session's recorder from the playhead (optionally
// playing the timeline along), whether a start is still valid, and stopping it: the finished take
// is inspected, copied into the project's media folder and placed on a new audio track of the
// timeline where recording began, as one undo step. The take file itself is never touched.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/persistence/store/CancellationToken.h"
#include "KlavoraEditor/engine/voiceover/VoiceoverRecorder.h"
#include "platform/folders/folders.h"
#include "platform/fs/fs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>

namespace klavora::editor {

namespace {

constexpr int64_t kLastStartFrame = 99'999'999;
constexpr double kSupportedFrames = 100'000'000;
constexpr const char* kPlayAlongNeedsPlayer =
    "Open the editor for timeline playback, or start voiceover with playAlong:false.";

bool showsTimeline(const std::optional<StageTab>& activeTab) { return !activeTab.has_value(); }

std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::filesystem::filesystem_error("cannot read the take", path, std::make_error_code(std::errc::io_error));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Seconds of sound in the take, or none when it holds no readable audio.
std::optional<double> audioSeconds(const MediaReadBackend* reads, const std::filesystem::path& path) {
    if (!reads || !reads->assets) return std::nullopt;
    try {
        auto asset = reads->assets->load(path.string());
        if (asset->tracks(platform::media::MediaType::audio).empty() || !asset->duration().is_numeric()) return std::nullopt;
        const double seconds = asset->duration().seconds();
        if (!std::isfinite(seconds) || seconds <= 0) return std::nullopt;
        return seconds;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

VoiceoverRecorder& EditorSession::voiceoverRecorder() {
    if (voiceover) return *voiceover;
    const auto support = platform::folders::application_support();
    if (!support) throw VoiceoverFailure("There is no folder for voiceover takes: the home folder is not set.");
    if (!audioCapture.makeCapture) throw VoiceoverFailure("Recording a voiceover is not available on this system.");
    voiceover = VoiceoverRecorder::make({
        std::filesystem::path(*support) / "KlavoraEditor" / "Voiceovers",
        [granted = audioCapture.accessGranted](std::function<void(bool)> answer) { answer(granted && granted()); },
        audioCapture.makeCapture,
        [this](double delay, std::function<void()> work) { runOnMainThreadAfter(delay, std::move(work)); },
        audioCapture.watchInputDevice,
    });
    return *voiceover;
}

void EditorSession::tearDownForClose() {
    if (voiceover) voiceover->cancel();
}

bool EditorSession::isVoiceoverCapturingInto(const std::string& timelineId) const {
    return voiceover && voiceover->isCapturing(timelineId);
}

void EditorSession::startVoiceover(bool playAlong, std::function<void(std::exception_ptr error)> completion) {
    std::shared_ptr<VoiceoverRecorder> recorder;
    VoiceoverTake::Context context;
    try {
        if (previewSessionClosed) throw VoiceoverFailure("This project is closed.");
        voiceoverRecorder();
        recorder = voiceover;
        if (recorder->isBusy()) throw VoiceoverFailure("A voiceover is already in progress.");
        context = voiceoverStartContext(playAlong);
    } catch (...) {
        completion(std::current_exception());
        return;
    }

    std::weak_ptr<EditingSession*> alive = lifetime();
    recorder->onStateChanged = nullptr;
    recorder->onCaptureEnded = [this, alive] {
        if (alive.expired() || !voiceover) return;
        const auto& taken = voiceover->context();
        if (voiceover->startedPlayback() && taken && taken->timelineID == activeTimelineId &&
            showsTimeline(activePreviewTab())) {
            setPlaybackState(PlaybackStateChange::pause);
        }
    };
    auto isCurrent = [this, alive, context] { return !alive.expired() && voiceoverStartStillValid(context); };
    auto prepare = [this, alive, playAlong, context](VoiceoverRecorder::Done done) {
        if (alive.expired()) return done(std::make_exception_ptr(TaskCancelled()));
        if (!playAlong || context.startFrame >= timelineEndFrame(activeTimeline().tracks)) return done(nullptr);
        if (!playbackEngine) return done(std::make_exception_ptr(VoiceoverFailure(kPlayAlongNeedsPlayer)));
        isTimelineSkimmerPreviewActive = false;
        playbackEngine->prepareTimelineForRecording(context.startFrame, std::move(done));
    };
    recorder->start(context, isCurrent, prepare,
                    [this, alive, recorder, playAlong, context, completion = std::move(completion)](std::exception_ptr error) {
                        if (error) return completion(error);
                        if (alive.expired()) return completion(std::make_exception_ptr(TaskCancelled()));
                        if (previewSessionClosed) {
                            recorder->cancel();
                            return completion(std::make_exception_ptr(TaskCancelled()));
                        }
                        if (playAlong && activeTimelineId == context.timelineID &&
                            context.startFrame < timelineEndFrame(activeTimeline().tracks)) {
                            recorder->setStartedPlayback(true);
                            setPlaybackState(PlaybackStateChange::resume);
                        }
                        completion(nullptr);
                    });
}

VoiceoverResult EditorSession::stopVoiceover(const std::string& actionName) {
    std::shared_ptr<VoiceoverRecorder> recorder = voiceover;
    if (!recorder) throw VoiceoverFailure("There is no voiceover recording to stop.");
    const VoiceoverTake take = recorder->stop();
    recorder->setState(VoiceoverRecorder::State::importing);
    auto current = [&] {
        return voiceover == recorder && recorder->context() && recorder->context()->id == take.context.id &&
               recorder->state() == VoiceoverRecorder::State::importing;
    };
    try {
        VoiceoverResult result = importVoiceoverTake(take, actionName);
        if (!current()) throw TaskCancelled();
        recorder->setState(VoiceoverRecorder::State::finished);
        recorder->setMessage("Voiceover added to the timeline.");
        return result;
    } catch (const std::exception& failure) {
        if (current()) {
            recorder->setState(VoiceoverRecorder::State::stopped);
            recorder->setMessage(failure.what());
        }
        throw;
    }
}

VoiceoverTake::Context EditorSession::voiceoverStartContext(bool playAlong) {
    if (previewSessionClosed) throw VoiceoverFailure("This project is closed.");
    const int64_t end = timelineEndFrame(activeTimeline().tracks);
    if (playAlong && currentFrame() < end && !playbackEngine) throw VoiceoverFailure(kPlayAlongNeedsPlayer);
    const auto& tabs = previewTabs();
    if (std::none_of(tabs.begin(), tabs.end(), [](const StageTab& tab) {
            return std::holds_alternative<StageTab::TimelineTab>(tab.content);
        })) {
        throw VoiceoverFailure("Open the timeline viewer before recording a voiceover.");
    }
    setPlaybackState(PlaybackStateChange::pause);
    activePreviewTabId.set(StageTab::kTimelineTabId);

    VoiceoverTake::Context context;
    context.id = makeUuidString();
    context.sessionID = editorSessionID;
    context.timelineID = activeTimelineId;
    context.startFrame = std::clamp<int64_t>(currentFrame(), 0, kLastStartFrame);
    context.fps = activeTimeline().fps;
    context.createdAt = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    context.projectPath = projectURL;
    return context;
}

bool EditorSession::voiceoverStartStillValid(const VoiceoverTake::Context& context) const {
    return !previewSessionClosed && editorSessionID == context.sessionID && activeTimelineId == context.timelineID &&
           activeTimeline().fps == context.fps && currentFrame() == context.startFrame &&
           showsTimeline(activePreviewTab());
}

VoiceoverResult EditorSession::importVoiceoverTake(const VoiceoverTake& take, const std::string& actionName) {
    const std::string path = take.url.string();
    auto validate = [&] {
        if (previewSessionClosed || editorSessionID != take.context.sessionID) {
            throw VoiceoverFailure("The project closed. Your recording is safe at " + path + ".");
        }
        if (std::none_of(timelines.begin(), timelines.end(),
                         [&](const Timeline& t) { return t.id == take.context.timelineID; })) {
            throw VoiceoverFailure("The recording's timeline was removed. Your recording is safe at " + path + ".");
        }
    };
    validate();
    const auto seconds = audioSeconds(mediaReads.get(), take.url);
    if (!seconds) throw VoiceoverFailure("The recording contains no readable audio. Its original remains at " + path + ".");

    auto asset = std::make_shared<LibraryAsset>();
    asset->id = makeUuidString();
    asset->type = MediaKind::audio;
    asset->name = "Voiceover";
    asset->url = take.url;
    asset->durationSeconds = *seconds;
    asset->hasAudio = true;

    std::optional<std::filesystem::path> copy;
    auto dropCopy = [&] {
        std::error_code ignored;
        if (copy) std::filesystem::remove(*copy, ignored);
    };
    if (projectURL) {
        if (!std::filesystem::is_directory(*projectURL)) {
            throw VoiceoverFailure("The project was moved before the recording could be copied. The original take is safe.");
        }
        const auto folder = *projectURL / "media";
        std::filesystem::create_directories(folder);
        copy = folder / ("voiceover-" + makeUuidString() + ".wav");
        platform::fs::atomic_write(*copy, readWhole(take.url));
        asset->url = *copy;
    }

    try {
        const auto target = std::find_if(timelines.begin(), timelines.end(),
                                         [&](const Timeline& t) { return t.id == take.context.timelineID; });
        Timeline placed = *target;
        const double rate = static_cast<double>(placed.fps);
        const double takeRate = take.context.fps < 2 ? 1.0 : static_cast<double>(take.context.fps);
        const double exactStart = rate * static_cast<double>(take.context.startFrame) / takeRate;
        if (!std::isfinite(exactStart) || exactStart >= kSupportedFrames) {
            throw VoiceoverFailure("The recording starts beyond the supported timeline length. Its original is safe.");
        }
        const auto start = static_cast<int64_t>(std::llround(exactStart));
        const double length = std::ceil(*seconds * rate);
        if (!std::isfinite(length) || length > kSupportedFrames) {
            throw VoiceoverFailure("The recording is longer than the supported timeline. Its original is safe.");
        }
        const int64_t end = start + std::max<int64_t>(static_cast<int64_t>(length), 1);
        if (start < 0 || end > static_cast<int64_t>(kSupportedFrames)) {
            throw VoiceoverFailure("The recording is too long to place here. Its original is safe at " + path + ".");
        }

        Track track;
        track.id = makeUuidString();
        track.type = MediaKind::audio;
        track.displayHeight = Track::defaultDisplayHeight(MediaKind::audio);
        Clip clip;
        clip.id = makeUuidString();
        clip.mediaRef = asset->id;
        clip.mediaType = MediaKind::audio;
        clip.sourceClipType = MediaKind::audio;
        clip.startFrame = start;
        clip.durationFrames = std::max<int64_t>(framesForSeconds(rate, *seconds), 1);
        applySourceTrim(clip, {false, 0, framesForSeconds(rate, *seconds), clip.durationFrames, std::nullopt});
        track.clips.push_back(clip);
        placed.tracks.push_back(std::move(track));

        addImportedAsset(asset);
        applyClipMutation(actionName, true, true, [&] {
            editTimelinesInPlace([&](std::vector<Timeline>& list) {
                for (Timeline& timeline : list) {
                    if (timeline.id == placed.id) timeline = placed;
                }
            });
        });
        if (activeTimelineId == take.context.timelineID) selectedClipIds.set({clip.id});
        if (onCheckpointWanted) onCheckpointWanted();
        return VoiceoverResult{asset->id, {clip.id}, take.context.timelineID, start, path};
    } catch (...) {
        dropCopy();
        throw;
    }
}

} // namespace klavora::editor
