#include "KlavoraEditor/app/EditorPlayback.h"

#include "KlavoraEditor/agent/mediaops/SpeechMaskCache.h"
#include "KlavoraEditor/agent/recipes/AgentEditRecipe.h"
#include "KlavoraEditor/app/EditorAgentTools.h"
#include "KlavoraEditor/app/EditorShell.h"
#include "KlavoraEditor/app/MainThread.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/engine/clipops/DerivedMediaBinding.h"
#include "KlavoraEditor/engine/composer/DefaultComposerServices.h"
#include "KlavoraEditor/engine/mediaservices/DerivedFileStore.h"
#include "KlavoraEditor/engine/editplanning/RangeRippleDelete.h"
#include "KlavoraEditor/engine/playback/PlaybackService.h"
#include "KlavoraEditor/engine/playback/QtAudioSink.h"
#include "KlavoraEditor/engine/render/FrameCompositor.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/backends/StandardSessionBackends.h"
#include "KlavoraEditor/engine/titles/TitleLayerRasterizer.h"
#include "KlavoraEditor/persistence/store/ProjectStore.h"
#include "KlavoraEditor/server/runtime/EditorLaunch.h"
#include "KlavoraEditor/server/runtime/ProductMetrics.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_audio_source.h"
#include "platform/media/ffmpeg/ffmpeg_frame_source.h"
#include "platform/media/ffmpeg/ffmpeg_movie_writer.h"

#include <QApplication>

namespace klavora::editor::EditorPlayback {

namespace {

// One pool of compositor threads for every open project: frames of one project at a time are what
// the viewer shows, so sharing keeps the machine's cores from being oversubscribed.
std::shared_ptr<render::TileWorkers> sharedWorkers() {
    static auto workers = std::make_shared<render::TileWorkers>();
    return workers;
}

EditorSession* editorSession(ProjectDocument& document) {
    return dynamic_cast<EditorSession*>(&document.sessionModel());
}

}  // namespace

std::unique_ptr<DocumentSession> makeSession() {
    SessionBackends backends = standardSessionBackends();
    // Windowed runs sound the desktop's alert; a headless editor has no widgets to beep with.
    backends.systemBeep = [] {
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
    };
    auto session = std::make_unique<EditorSession>(true, UserDefaults::standard(), std::move(backends));
    session->voiceCleanupWriters = std::make_shared<platform::media::ffmpeg::FfmpegMovieWriterFactory>();
    installRangeRippleDelete(*session);
    // Dead air for the silence trims: speech analysis of the library's sound.
    SpeechMaskCache::install(*session);
    // The registry's id of the package names its revision library.
    session->projectIdForURL = [](const std::filesystem::path& url) { return ProjectStore::shared().projectID(url); };
    installEditRecipePlanner(*session, sessionToolTable());
    // Feature events of the user's own edits; the router holds them back while an agent's tool runs.
    session->usageRecorder = [](const std::string& event, const std::map<std::string, std::string>& properties) {
        nlohmann::json recorded(properties);
        recorded["surface"] = "ui";
        ProductMetrics::Recorder::shared().record(event, recorded);
    };
    return session;
}

void attach(ProjectDocument& document, bool withSound) {
    auto* session = editorSession(document);
    if (!session || session->playbackEngine) return;
    document.materializeForEditing();
    PlaybackBackend backend;
    backend.player.frames = std::make_shared<platform::media::ffmpeg::FfmpegFrameSource>();
    backend.player.sound = std::make_shared<platform::media::ffmpeg::FfmpegAudioSource>();
    backend.player.compositor = std::make_shared<render::FrameCompositor>(sharedWorkers(), titles::makeTitleRasterizer());
    if (withSound) {
        backend.player.audioOut = std::make_shared<QtAudioSink>();
        backend.scrubSinks = [] { return std::make_shared<QtAudioSink>(); };
        backend.scrubSound = [] { return std::make_shared<platform::media::ffmpeg::FfmpegAudioSource>(); };
    }
    backend.player.postToMain = [](std::function<void()> work) { onMainAsync(std::move(work)); };
    backend.composer = std::make_shared<DefaultComposerServices>(DerivedFileStore::stillRenders().directory.string());
    // Reverse, freeze frames, saved frames and mattes draw through the same composer.
    DerivedMediaBinding::install(*session, backend.composer);
    session->openProjectSessions = [] {
        std::vector<const EditorSession*> sessions;
        for (ProjectDocument* open : EditorShell::shared().openDocuments()) {
            if (auto* other = editorSession(*open)) sessions.push_back(other);
        }
        return sessions;
    };
    backend.assets = std::make_shared<platform::media::ffmpeg::FfmpegAssetLoader>();
    auto service = std::make_shared<PlaybackService>(*session, std::move(backend));
    session->setPlaybackEngine(service);
    service->rebuild();
    EditorLog::write(EditorLog::Level::info, "playback",
                     std::string("playback attached sound=") + (withSound ? "true" : "false"));
}

std::shared_ptr<const MediaReadBackend> mediaReadBackend() { return ffmpegMediaReads(); }

void detach(ProjectDocument& document) {
    auto* session = editorSession(document);
    if (!session || !session->playbackEngine) return;
    if (auto* service = dynamic_cast<PlaybackService*>(session->playbackEngine.get())) service->teardown();
    session->setPlaybackEngine(nullptr);
}

}  // namespace klavora::editor::EditorPlayback
