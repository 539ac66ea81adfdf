#pragma once
// What the timeline view tests share: one offscreen application, a session holding a given
// timeline with an undo manager, synthetic pointer input and a recorder of repainted areas.

#include "KlavoraEditor/core/model/tests/TestSession.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include "platform/foundation/undo_manager.h"
#include "testsupport/offscreen_application.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>

#include <memory>

namespace klavora::editor::timelineviewtest {

using testing::makeClip;
using testing::makeTimeline;
using testing::makeTrack;

inline void app() { testsupport::offscreenApplication(); }

// V1 holds v1 [0, 30) and v2 [40, 100); A1 holds a1 [0, 30).
inline Timeline twoClipTimeline() {
    return makeTimeline("T1", {makeTrack("V1", MediaKind::video, {makeClip("v1", 0, 30), makeClip("v2", 40, 60)}),
                               makeTrack("A1", MediaKind::audio, {makeClip("a1", 0, 30, MediaKind::audio)})});
}

struct SessionFixture {
    explicit SessionFixture(Timeline timeline = twoClipTimeline()) {
        app();
        session = std::make_unique<EditorSession>(false, std::make_shared<MemoryUserDefaults>());
        session->undoManager = undo;
        session->setActiveTimeline(std::move(timeline));
    }
    std::shared_ptr<platform::foundation::UndoManager> undo = std::make_shared<platform::foundation::UndoManager>();
    std::unique_ptr<EditorSession> session;
};

inline void mouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // A move with no button is a hover.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::MouseButtons(Qt::NoButton) : Qt::MouseButtons(button);
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, modifiers);
    QApplication::sendEvent(widget, &event);
}

// Collects the areas a widget repaints.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
    QRegion painted;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }
};

}  // namespace klavora::editor::timelineviewtest
