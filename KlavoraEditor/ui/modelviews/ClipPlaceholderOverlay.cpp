#include "KlavoraEditor/ui/modelviews/ClipPlaceholderOverlay.h"

#include "KlavoraEditor/ui/modelviews/EditorAppearance.h"
#include "KlavoraEditor/ui/modelviews/InProgressVeil.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace klavora::editor {
namespace {

constexpr qreal kCornerRadius = 2.0;
constexpr qreal kBorderWidth = 0.5;

}  // namespace

ClipPlaceholderOverlay::ClipPlaceholderOverlay(QWidget* parent)
    : QWidget(parent),
      veil_(new InProgressVeil(QStringLiteral("Generating\u2026"), InProgressVeil::Size::Thumbnail, std::nullopt, this)) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void ClipPlaceholderOverlay::resizeEvent(QResizeEvent*) {
    QSize hint = veil_->sizeHint().boundedTo(size());
    veil_->setGeometry(QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
}

void ClipPlaceholderOverlay::paintEvent(QPaintEvent*) {
    const Appearance appearance = EditorAppearance::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);

    QColor first = EditorAppearance::surface(appearance);
    first.setAlphaF(0.92f);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, first);
    gradient.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.64f));
    p.fillPath(shape, gradient);

    // Stroked inside the border: inset by half the line width.
    const qreal inset = kBorderWidth / 2;
    QPainterPath border;
    border.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kCornerRadius, kCornerRadius);
    p.setPen(QPen(EditorAppearance::hairline(appearance), kBorderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawPath(border);
}

}  // namespace klavora::editor
