#include "KlavoraEditor/ui/delivery/DeliveryWorkspace.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/delivery/DeliveryWorkspaceView.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace klavora::editor {

DeliveryWorkspaceHost::DeliveryWorkspaceHost(EditorSession& session, EnvironmentSource environment, QWidget* parent)
    : QWidget(parent), session_(session), environment_(std::move(environment)), sessionAlive_(session.lifetime()) {
    setObjectName("DeliveryWorkspaceHost");
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    if (parent) parent->installEventFilter(this);
    observerToken_ = session.observation.addObserver([this](std::string_view property, ObservationRegistry::Phase phase) {
        // Follows after the announcement, never inside the change that made it.
        if (phase == ObservationRegistry::Phase::didChange && property == "showExportDialog")
            QTimer::singleShot(0, this, [this] { follow(); });
    });
    hide();
    follow();
}

DeliveryWorkspaceHost::~DeliveryWorkspaceHost() {
    if (!sessionAlive_.expired()) session_.observation.removeObserver(observerToken_);
}

void DeliveryWorkspaceHost::follow() {
    if (sessionAlive_.expired()) return;
    const bool shown = session_.showExportDialog.get();
    if (shown && !panel_) {
        // Each presentation starts with fresh choices; the queue and its jobs stay.
        panel_ = new DeliveryWorkspaceView(session_, environment_(), true, std::nullopt, this);
        layout()->addWidget(panel_);
        fitParent();
        show();
        raise();
        panel_->show();
    } else if (!shown && panel_) {
        hide();
        delete panel_;
        panel_ = nullptr;
    }
}

void DeliveryWorkspaceHost::fitParent() {
    if (parentWidget()) setGeometry(parentWidget()->rect());
}

bool DeliveryWorkspaceHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) fitParent();
    return QWidget::eventFilter(watched, event);
}

void DeliveryWorkspaceHost::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 90));
}

QWidget* makeDeliveryWorkspace(EditorSession& session, QWidget* parent) {
    return new DeliveryWorkspaceHost(session, programDeliveryEnvironment, parent);
}

}  // namespace klavora::editor
