#pragma once
// The body of a project window: the workspace stage controller, fed the session's wishes (library
// drawer and inspector dock shown or hidden) whenever they change; the registered overlays laid
// over it; and the four sheets the session raises (revision history, shot takes, sequence cues,
// voiceover), each shown while its session flag is true and setting it back to false when closed.

#include "KlavoraEditor/ui/workspace/WorkspacePanes.h"

#include <QPointer>
#include <QWidget>

#include <map>

class QDialog;

namespace klavora::editor {

class EditorSession;
class WorkspaceStageController;

class WorkbenchView : public QWidget {
    Q_OBJECT
public:
    explicit WorkbenchView(EditorSession& session, QWidget* parent = nullptr);
    ~WorkbenchView() override;

    WorkspaceStageController* stage() const { return stage_; }
    QDialog* sheet(WorkspaceSheet sheet) const;
    QString notBuiltSentence(WorkspaceSheet sheet) const;

    // Makes every project window's body a workbench view.
    static void install();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateController();
    void syncSheets();
    void syncSheet(WorkspaceSheet sheet);

    EditorSession& session_;
    WorkspaceStageController* stage_ = nullptr;
    std::vector<QPointer<QWidget>> overlays_;
    std::map<WorkspaceSheet, QPointer<QDialog>> sheets_;
    int observerToken_ = 0;
};

}  // namespace klavora::editor
