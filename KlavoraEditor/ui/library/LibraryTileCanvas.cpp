#include "KlavoraEditor/ui/library/LibraryTileCanvas.h"

#include "KlavoraEditor/ui/library/LibraryCard.h"
#include "KlavoraEditor/ui/library/LibraryPalette.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

namespace klavora::editor::libraryui {
namespace {

bool carriesFiles(const QMimeData* data) {
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) return true;
    return false;
}

// The rounded outline laid over the content area while files hover it.
class DropHighlight : public QWidget {
public:
    explicit DropHighlight(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName("finderDropHighlight");
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF shape = QRectF(rect()).adjusted(5, 5, -5, -5);
        p.setPen(QPen(palette::withOpacity(palette::selectionTint(), 0.6), 2));
        p.setBrush(palette::withOpacity(palette::selectionTint(), 0.05));
        p.drawRoundedRect(shape, 10, 10);
    }
};

}  // namespace

LibraryContentArea::LibraryContentArea(QWidget* parent) : QWidget(parent) {
    setObjectName("libraryContentArea");
    setAcceptDrops(true);
    highlight_ = new DropHighlight(this);
}

void LibraryContentArea::setDropActive(bool active) {
    dropActive_ = active;
    highlight_->setVisible(active);
    if (active) highlight_->raise();
}

void LibraryContentArea::resizeEvent(QResizeEvent*) { highlight_->setGeometry(rect()); }

void LibraryContentArea::dragEnterEvent(QDragEnterEvent* event) {
    if (!carriesFiles(event->mimeData())) return;
    event->acceptProposedAction();
    setDropActive(true);
}

void LibraryContentArea::dragMoveEvent(QDragMoveEvent* event) {
    if (carriesFiles(event->mimeData())) event->acceptProposedAction();
}

void LibraryContentArea::dragLeaveEvent(QDragLeaveEvent*) { setDropActive(false); }

void LibraryContentArea::dropEvent(QDropEvent* event) {
    setDropActive(false);
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    if (files.empty()) return;
    event->acceptProposedAction();
    if (onDropFiles) onDropFiles(files);
}

LibraryTileCanvas::LibraryTileCanvas(QWidget* parent) : QWidget(parent) { setObjectName("libraryTileCanvas"); }

void LibraryTileCanvas::setRuns(std::vector<TileRun> runs, bool grouped, QWidget* banner) {
    for (TileRun& run : runs_) {
        delete run.header;
        delete run.placeholder;
        for (LibraryCard* tile : run.tiles) delete tile;
    }
    delete banner_;
    runs_ = std::move(runs);
    banner_ = banner;
    grouped_ = grouped;
    for (TileRun& run : runs_) {
        if (run.header) run.header->show();
        if (run.placeholder) run.placeholder->show();
        for (LibraryCard* tile : run.tiles) tile->show();
    }
    if (banner_) banner_->show();
    relayout(width());
}

void LibraryTileCanvas::relayout(int width) {
    current_ = metrics_ ? metrics_(width) : GridMetrics{};
    const int columns = std::max(current_.columns, 1);
    const int tileWidth = int(current_.tileWidth);
    const int rowHeight = LibraryCard::heightFor(presentation_, tileWidth);
    const int inset = grouped_ ? 14 : 10;
    int y = grouped_ ? 10 : 0;
    if (banner_) {
        const int height = banner_->sizeHint().height();
        banner_->setGeometry(0, y + 6, width, height);
        y += 6 + height;
    }
    for (TileRun& run : runs_) {
        if (run.header) {
            const int height = std::max(run.header->sizeHint().height(), 20);
            run.header->setGeometry(inset, y, std::max(width - 2 * inset, 0), height);
            y += height + 6;
        }
        if (run.placeholder) {
            const int height = run.placeholder->sizeHint().height() + 12;
            run.placeholder->setGeometry(inset, y, std::max(width - 2 * inset, 0), height);
            y += height;
        }
        for (std::size_t i = 0; i < run.tiles.size(); ++i) {
            const int column = int(i) % columns;
            const int row = int(i) / columns;
            const double x = inset + column * (current_.tileWidth + current_.spacing);
            run.tiles[i]->setGeometry(int(x), y + int(row * (rowHeight + current_.spacing)), tileWidth, rowHeight);
        }
        if (!run.tiles.empty()) {
            const int rows = (int(run.tiles.size()) + columns - 1) / columns;
            y += int(rows * rowHeight + (rows - 1) * current_.spacing);
        }
        y += grouped_ ? 10 : 0;
    }
    y += 10;
    setMinimumHeight(y);
    resize(width, y);
}

std::map<std::string, QRect> LibraryTileCanvas::tileFrames() const {
    std::map<std::string, QRect> frames;
    for (const TileRun& run : runs_)
        for (const LibraryCard* tile : run.tiles) frames[tile->content().tileId] = tile->geometry();
    return frames;
}

std::vector<LibraryCard*> LibraryTileCanvas::tiles() const {
    std::vector<LibraryCard*> all;
    for (const TileRun& run : runs_) all.insert(all.end(), run.tiles.begin(), run.tiles.end());
    return all;
}

void LibraryTileCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    bandStart_ = event->position().toPoint();
    bandActive_ = false;
}

void LibraryTileCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!bandStart_) return;
    const QPoint at = event->position().toPoint();
    if (!bandActive_ && (at - *bandStart_).manhattanLength() < 3) return;
    bandActive_ = true;
    band_ = QRect(*bandStart_, at).normalized();
    if (onBandChanged) onBandChanged(band_, (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) != 0);
    update();
}

void LibraryTileCanvas::mouseReleaseEvent(QMouseEvent*) {
    if (!bandStart_) return;
    bandStart_.reset();
    if (bandActive_) {
        bandActive_ = false;
        band_ = {};
        update();
        if (onBandEnded) onBandEnded();
        return;
    }
    if (onEmptyClick) onEmptyClick();
}

void LibraryTileCanvas::paintEvent(QPaintEvent*) {
    if (!bandActive_) return;
    QPainter p(this);
    p.setPen(QPen(palette::withOpacity(palette::selectionTint(), 0.8), 1));
    p.setBrush(palette::withOpacity(palette::selectionTint(), 0.12));
    p.drawRect(band_);
}

}  // namespace klavora::editor::libraryui
