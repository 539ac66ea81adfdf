#pragma once
// The door to the export panel: an overlay over the project window that shows a fresh panel each
// time the session's showExportDialog becomes true and closes it when the flag is cleared.

#include "KlavoraEditor/ui/delivery/DeliveryWorkspaceModel.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace klavora::editor {

class DeliveryWorkspaceView;

class DeliveryWorkspaceHost : public QWidget {
    Q_OBJECT
public:
    using EnvironmentSource = std::function<DeliveryWorkspaceEnvironment()>;
    DeliveryWorkspaceHost(EditorSession& session, EnvironmentSource environment, QWidget* parent = nullptr);
    ~DeliveryWorkspaceHost() override;

    // The panel while it is shown, else none.
    DeliveryWorkspaceView* panel() const { return panel_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    void fitParent();

    EditorSession& session_;
    EnvironmentSource environment_;
    std::weak_ptr<void> sessionAlive_;
    int observerToken_ = 0;
    DeliveryWorkspaceView* panel_ = nullptr;
};

// The overlay for a project window; `parent` is the widget it covers.
QWidget* makeDeliveryWorkspace(EditorSession& session, QWidget* parent);

}  // namespace klavora::editor
