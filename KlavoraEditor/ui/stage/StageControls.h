#pragma once
// The viewer's small control groups: the canvas tools (transform and crop editing of the selected
// clip), the view controls (capture the shown frame into the media library) and the preview zoom
// menu with its fixed steps. They hold no state: selection, enabling and texts follow the session.

#include <QString>
#include <QWidget>

#include <vector>

class QToolButton;

namespace klavora::editor {

class EditorSession;

struct StageZoomStep {
    QString title;
    double scale = 1;
};
const std::vector<StageZoomStep>& stageZoomSteps();
// "Fit" within 0.01 of 1, else the zoom in percent cut to a whole number.
QString stageZoomText(double zoom);
// Recentres, then zooms.
void applyStageZoomStep(EditorSession& session, const StageZoomStep& step);

class StageCanvasTools : public QWidget {
public:
    explicit StageCanvasTools(EditorSession& session, QWidget* parent = nullptr);
    ~StageCanvasTools() override;
    QToolButton* transformButton() const { return transform_; }
    QToolButton* cropButton() const { return crop_; }

private:
    void refresh();
    EditorSession& session_;
    QToolButton* transform_ = nullptr;
    QToolButton* crop_ = nullptr;
    int observer_ = 0;
};

class StageViewControls : public QWidget {
public:
    explicit StageViewControls(EditorSession& session, QWidget* parent = nullptr);
    ~StageViewControls() override;
    QToolButton* captureButton() const { return capture_; }

private:
    void refresh();
    EditorSession& session_;
    QToolButton* capture_ = nullptr;
    int observer_ = 0;
};

class PreviewZoomMenu : public QWidget {
public:
    explicit PreviewZoomMenu(EditorSession& session, QWidget* parent = nullptr);
    ~PreviewZoomMenu() override;
    QToolButton* button() const { return button_; }

private:
    void refresh();
    EditorSession& session_;
    QToolButton* button_ = nullptr;
    int observer_ = 0;
};

}  // namespace klavora::editor
