#pragma once
// The surfaces the library's tiles lie on: the content area that takes files dragged in from
// outside (with its highlight), and the canvas inside the scroll area that lays tiles out in
// grid columns, in runs under section headers for the grouped style.

#include "KlavoraEditor/ui/library/LibraryBrowserState.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <vector>

namespace klavora::editor::libraryui {

class LibraryCard;

class LibraryContentArea : public QWidget {
public:
    explicit LibraryContentArea(QWidget* parent);
    std::function<void(const std::vector<std::filesystem::path>&)> onDropFiles;
    bool dropActive() const { return dropActive_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setDropActive(bool active);
    bool dropActive_ = false;
    QWidget* highlight_ = nullptr;
};

struct TileRun {
    QWidget* header = nullptr;      // a section header above the run, or none
    QWidget* placeholder = nullptr; // shown instead of tiles ("Nothing inside")
    std::vector<LibraryCard*> tiles;
};

class LibraryTileCanvas : public QWidget {
public:
    explicit LibraryTileCanvas(QWidget* parent);

    // Replaces what the canvas shows; it owns the widgets from now on.
    void setRuns(std::vector<TileRun> runs, bool grouped, QWidget* banner = nullptr);
    void setMetricsSource(std::function<GridMetrics(double width)> metrics) { metrics_ = std::move(metrics); }
    void setPresentation(Presentation presentation) { presentation_ = presentation; }
    void relayout(int width);
    const GridMetrics& metrics() const { return current_; }
    // Frames of the laid-out tiles by tile id, in the canvas's coordinates.
    std::map<std::string, QRect> tileFrames() const;
    std::vector<LibraryCard*> tiles() const;

    std::function<void()> onEmptyClick;
    // The rubber band: started on empty space, told every move with the band, ended on release.
    std::function<void(const QRect& band, bool extend)> onBandChanged;
    std::function<void()> onBandEnded;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<TileRun> runs_;
    QWidget* banner_ = nullptr;
    bool grouped_ = false;
    Presentation presentation_ = Presentation::grid;
    std::function<GridMetrics(double)> metrics_;
    GridMetrics current_;
    std::optional<QPoint> bandStart_;
    QRect band_;
    bool bandActive_ = false;
};

}  // namespace klavora::editor::libraryui
