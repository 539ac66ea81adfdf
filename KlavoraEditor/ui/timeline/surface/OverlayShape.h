#pragma once
// One moving indicator over the timeline surface (a playhead stem, a skimmer halo, a snap marker):
// a small child widget that covers only its shape, so moving it repaints two thin strips of the
// surface and never the whole view. Shapes are given in the parent's coordinates and may sit
// between pixels; the widget takes the whole pixels around them. It never takes the pointer.

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace klavora::editor {

class OverlayShape : public QWidget {
public:
    explicit OverlayShape(QWidget* parent);

    // A filled rectangle; nothing changes when it is the current one.
    void setFrame(QRectF frame, double cornerRadius = 0);
    // A path, filled and stroked (transparent colours leave either out).
    void setPath(const QPainterPath& path, QColor fill, QColor stroke, double lineWidth);
    void setColor(QColor color);
    QRectF frame() const { return frame_; }
    QColor color() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void place(QRectF covered);

    QRectF frame_;
    double cornerRadius_ = 0;
    std::optional<QPainterPath> path_;
    QColor fill_;
    QColor stroke_;
    double lineWidth_ = 0;
};

}  // namespace klavora::editor
