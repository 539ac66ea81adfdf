#include "KlavoraEditor/app/EditorPanes.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/clipstatus/ClipDerivationStatusView.h"
#include "KlavoraEditor/ui/delivery/DeliveryWorkspace.h"
#include "KlavoraEditor/ui/grade/GradePane.h"
#include "KlavoraEditor/ui/grade/KeyColourSampling.h"
#include "KlavoraEditor/ui/library/LibraryBrowser.h"
#include "KlavoraEditor/ui/textinspector/TextPane.h"
#include "KlavoraEditor/ui/textpalette/TextPalette.h"
#include "KlavoraEditor/ui/timeline/pane/SequencePane.h"
#include "KlavoraEditor/ui/workspace/WorkspacePanes.h"

#include <QEvent>
#include <QVBoxLayout>
#include <QWidget>

namespace klavora::editor {
namespace {

// Lays the clip derivation strip along the bottom of the workspace. The overlay covers the whole
// workspace, so its mask is kept to the strip: clicks elsewhere reach the regions below.
class BottomStripOverlay : public QWidget {
public:
    BottomStripOverlay(EditorSession& session, QWidget* parent) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addStretch(1);
        strip_ = makeClipDerivationStatus(session, this);
        layout->addWidget(strip_);
        strip_->installEventFilter(this);
        setAttribute(Qt::WA_NoSystemBackground);
        updateMask();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == strip_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move ||
                                  event->type() == QEvent::Show || event->type() == QEvent::Hide))
            updateMask();
        return QWidget::eventFilter(watched, event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        updateMask();
    }

private:
    void updateMask() {
        // An empty mask means no mask at all, so an idle strip gets a pixel outside the widget.
        if (strip_->isVisible() && strip_->height() > 0) setMask(strip_->geometry());
        else setMask(QRegion(-1, -1, 1, 1));
    }

    QWidget* strip_ = nullptr;
};

} // namespace

void registerEditorPanes() {
    addWorkspacePane(WorkspaceRegion::drawer, "Media", libraryui::makeLibraryPane);
    addWorkspacePane(WorkspaceRegion::dock, "Color", makeGradePane);
    addWorkspacePane(WorkspaceRegion::dock, "Effects", makeEffectsPane);
    addWorkspacePane(WorkspaceRegion::dock, "Text", makeTextPane);
    addWorkspacePane(WorkspaceRegion::drawer, "Text", makeTextPalette);
    addWorkspacePane(WorkspaceRegion::sequence, "Timeline", makeSequencePane);
    setStageEyedropper(gradeui::pickScreenKeyColorAt);
    addWorkspaceOverlay([](EditorSession& session, QWidget* parent) -> QWidget* {
        return new BottomStripOverlay(session, parent);
    });
    addWorkspaceOverlay(makeDeliveryWorkspace);
}

} // namespace klavora::editor
