#pragma once
// The viewport-sized child of the timeline surface that does its painting: it lies over the
// surface's visible rectangle and asks the surface to draw exactly the part it covers. It never
// takes the pointer; events reach the surface below it.

#include <QWidget>

namespace klavora::editor {

class TimelineViewportCanvas : public QWidget {
public:
    explicit TimelineViewportCanvas(QWidget* surface);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace klavora::editor
