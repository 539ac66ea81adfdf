#include "KlavoraEditor/ui/grade/FrameSampling.h"

#include "KlavoraEditor/engine/playback/PlaybackService.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <QPointer>

namespace klavora::editor::gradeui {

PlaybackService* playbackServiceOf(EditorSession& session) {
    return dynamic_cast<PlaybackService*>(session.playbackEngine.get());
}

void watchFrameChanges(EditorSession& session, QObject* owner, std::function<void()> refresh) {
    using Phase = ObservationRegistry::Phase;
    auto alive = session.lifetime();
    const int token = session.observation.addObserver([&session, refresh](std::string_view property, Phase phase) {
        if (phase != Phase::didChange) return;
        if (property == "timelineRenderRevision" || (property == "isPlaying" && !session.isPlaying.get())) refresh();
    });
    const int playheadToken = session.playheadObservation.addObserver([refresh](std::string_view property, Phase phase) {
        if (phase == Phase::didChange && property == "timelineFrame") refresh();
    });
    QObject::connect(owner, &QObject::destroyed, [&session, alive, token, playheadToken] {
        if (alive.expired()) return;
        session.observation.removeObserver(token);
        session.playheadObservation.removeObserver(playheadToken);
    });
}

}  // namespace klavora::editor::gradeui
