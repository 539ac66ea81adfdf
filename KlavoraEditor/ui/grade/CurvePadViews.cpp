#include "KlavoraEditor/ui/grade/CurvePadViews.h"

#include "KlavoraEditor/ui/grade/DockControls.h"
#include "KlavoraEditor/ui/grade/GradePalette.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace klavora::editor::gradeui {

QRectF plotRect(const CurvePad::Geometry& pad) {
    return {pad.inset, pad.inset, std::max(pad.size.width - 2 * pad.inset, 1.0),
            std::max(pad.size.height - 2 * pad.inset - pad.band, 1.0)};
}

QPointF padPoint(const CurvePoint& point, const QRectF& plot) {
    return {plot.left() + point.x * plot.width(), plot.top() + (1 - point.y) * plot.height()};
}

void drawHistogram(QPainter& p, const std::vector<float>& bins, const QRectF& plot, const QColor& ink) {
    if (bins.size() < 2) return;
    QPainterPath line;
    const double n = double(bins.size() - 1);
    for (std::size_t i = 0; i < bins.size(); ++i) {
        const QPointF at(plot.left() + double(i) / n * plot.width(), plot.bottom() - plot.height() * double(bins[i]));
        if (i == 0) line.moveTo(at);
        else line.lineTo(at);
    }
    QPainterPath area = line;
    area.lineTo(plot.bottomRight());
    area.lineTo(plot.bottomLeft());
    area.closeSubpath();
    p.fillPath(area, withOpacity(ink, 0.12));
    p.strokePath(line, QPen(withOpacity(ink, 0.30), 0.5));
}

void drawGrid(QPainter& p, int columns, int rows, int majorEvery, const QRectF& plot) {
    for (int pass = 0; pass < 2; ++pass) {
        p.setPen(QPen(pass == 0 ? gridLineFaint() : hairline(), 0.5));
        for (int i = 1; i < columns; ++i) {
            if ((i % majorEvery == 0) != (pass == 1)) continue;
            const double x = plot.left() + double(i) / columns * plot.width();
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        }
        for (int j = 1; j < rows; ++j) {
            if ((j % majorEvery == 0) != (pass == 1)) continue;
            const double y = plot.top() + double(j) / rows * plot.height();
            p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        }
    }
    p.setPen(QPen(hairline(), 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot);
}

void drawHandle(QPainter& p, QPointF c, const QColor& ink, bool filled) {
    QPolygonF diamond;
    const double h = 8 * 0.7071;  // half the diagonal of an 8-point square turned by 45 degrees
    diamond << QPointF(c.x(), c.y() - h) << QPointF(c.x() + h, c.y()) << QPointF(c.x(), c.y() + h)
            << QPointF(c.x() - h, c.y());
    p.setBrush(filled ? ink : surfaceWell());
    p.setPen(QPen(ink, 1.5));
    p.drawPolygon(diamond);
}

void drawReadout(QPainter& p, const QString& text) {
    const QFont font = uiFont(9.5, QFont::Medium);
    const QFontMetricsF metrics(font);
    const QRectF box(4, 4, metrics.horizontalAdvance(text) + 8, metrics.height() + 4);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(surfaceWell(), 0.8));
    p.drawRoundedRect(box, 2, 2);
    p.setFont(font);
    p.setPen(inkSecondary());
    p.drawText(box, Qt::AlignCenter, text);
}

void drawPadFrame(QPainter& p, const QRectF& bounds, bool focused, bool border) {
    QPainterPath shape;
    shape.addRoundedRect(bounds, 4, 4);
    if (!border) {
        p.fillPath(shape, surfaceWell());
        p.setClipPath(shape);
        return;
    }
    p.setClipping(false);
    const double w = focused ? 1 : 0.5;
    p.setPen(QPen(focused ? withOpacity(inkStrong(), 0.4) : hairline(), w));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(bounds.adjusted(w / 2, w / 2, -w / 2, -w / 2), 4, 4);
}

CurvePadInput::CurvePadInput(Hooks hooks, double aspect, QWidget* parent)
    : QWidget(parent), hooks_(std::move(hooks)), aspect_(aspect) {
    setFocusPolicy(Qt::StrongFocus);
    setMinimumWidth(60);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CurvePadInput::changed() {
    hooks_.changed();
    update();
}

void CurvePadInput::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    hooks_.paint(p);
}

void CurvePadInput::resizeEvent(QResizeEvent*) { hooks_.resized(width(), height()); }

bool CurvePadInput::event(QEvent* event) {
    if (keyClaim_.claim(event, hooks_.claimedWhileFocused(), hooks_.claimedAfterKeyboardFocus())) return true;
    return QWidget::event(event);
}

void CurvePadInput::focusInEvent(QFocusEvent* event) {
    keyClaim_.focusIn(*event);
    hooks_.focusChanged(true);
    changed();
}

void CurvePadInput::focusOutEvent(QFocusEvent* event) {
    if (event->reason() == Qt::MouseFocusReason) hooks_.claimReleased();
    hooks_.focusChanged(false);
    changed();
}

void CurvePadInput::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    keyClaim_.pointerPressed();
    setFocus(Qt::MouseFocusReason);
    press_ = event->position();
    dragging_ = false;
}

void CurvePadInput::mouseMoveEvent(QMouseEvent* event) {
    if (!press_) return;
    const QPointF at = event->position();
    if (!dragging_ && std::hypot(at.x() - press_->x(), at.y() - press_->y()) < 2) return;
    dragging_ = true;
    hooks_.dragChanged({press_->x(), press_->y()}, {at.x(), at.y()}, (event->modifiers() & Qt::AltModifier) != 0);
    changed();
}

void CurvePadInput::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_) hooks_.dragEnded({event->position().x(), event->position().y()});
    press_.reset();
    dragging_ = false;
    changed();
}

void CurvePadInput::mouseDoubleClickEvent(QMouseEvent* event) {
    press_.reset();
    hooks_.doubleClicked({event->position().x(), event->position().y()});
    changed();
}

void CurvePadInput::keyPressEvent(QKeyEvent* event) {
    if (!hooks_.keyPressed(*event)) {
        event->ignore();
        return;
    }
    changed();
}

void drawCurveAndHandles(QPainter& p, const std::vector<CurvePoint>& points,
                         const std::function<double(const std::vector<CurvePoint>&, double)>& value, int segments,
                         const QRectF& plot, const QColor& ink, std::optional<std::size_t> dragged,
                         std::optional<std::size_t> selected) {
    QPainterPath curve;
    for (int i = 0; i <= segments; ++i) {
        const double x = double(i) / segments;
        const QPointF at = padPoint({x, value(points, x)}, plot);
        if (i == 0) curve.moveTo(at);
        else curve.lineTo(at);
    }
    p.strokePath(curve, QPen(ink, 1.5));
    for (std::size_t i = 0; i < points.size(); ++i)
        drawHandle(p, padPoint(points[i], plot), ink, (dragged && *dragged == i) || (selected && *selected == i));
}

CurveEditorParts buildCurveEditor(QWidget* owner, const std::vector<std::pair<QString, std::optional<QColor>>>& channels,
                                  std::function<void(std::size_t)> selectChannel, std::function<void()> reset,
                                  CurvePadInput::Hooks hooks, double padAspect, const QString& help) {
    CurveEditorParts parts;
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* chips = new QWidget(owner);
    auto* row = fixedRow(chips, 4, 24);
    for (std::size_t i = 0; i < channels.size(); ++i) {
        auto* chip = new CurveChannelChip(channels[i].first, channels[i].second, chips);
        QObject::connect(chip, &QAbstractButton::clicked, owner, [selectChannel, i] { selectChannel(i); });
        parts.chips.push_back(chip);
        row->addWidget(chip);
    }
    row->addStretch(1);
    parts.reset = new ResetButton(QString(), std::move(reset), chips);
    row->addWidget(parts.reset);
    row->addSpacing(22);
    column->addWidget(chips);
    parts.pad = new CurvePadInput(std::move(hooks), padAspect, owner);
    column->addWidget(parts.pad);
    auto* hint = new QLabel(help, owner);
    hint->setWordWrap(true);
    hint->setFont(uiFont(10.5));
    QPalette palette = hint->palette();
    palette.setColor(QPalette::WindowText, inkTertiary());
    hint->setPalette(palette);
    column->addWidget(hint);
    return parts;
}

CurveChannelChip::CurveChannelChip(const QString& title, std::optional<QColor> ink, QWidget* parent)
    : QAbstractButton(parent), title_(title), ink_(std::move(ink)) {
    setFixedHeight(24);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(title);
}

void CurveChannelChip::setState(bool selected, bool edited) {
    selected_ = selected;
    edited_ = edited;
    setAccessibleName(edited ? title_ + ", edited" : title_);
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    updateGeometry();
    update();
}

QSize CurveChannelChip::sizeHint() const {
    const QFontMetricsF metrics(uiFont(11.5, QFont::Medium));
    double w = 16 + metrics.horizontalAdvance(title_);
    if (ink_) w += 10;
    if (edited_) w += 8;
    return {int(std::ceil(w)), 24};
}

void CurveChannelChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    p.setBrush(selected_ ? surfaceBase() : (hovering_ ? controlFill() : QColor(Qt::transparent)));
    p.setPen(QPen(selected_ ? trackFill() : gridLineFaint(), 0.5));
    p.drawRoundedRect(bounds, 6, 6);
    double x = 8;
    const double mid = height() / 2.0;
    p.setPen(Qt::NoPen);
    if (ink_) {
        p.setBrush(*ink_);
        p.drawEllipse(QPointF(x + 3, mid), 3, 3);
        x += 10;
    }
    const QFont font = uiFont(11.5, QFont::Medium);
    p.setFont(font);
    p.setPen(selected_ ? inkStrong() : inkTertiary());
    const double textWidth = QFontMetricsF(font).horizontalAdvance(title_);
    p.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, title_);
    x += textWidth + 4;
    if (edited_) {
        p.setPen(Qt::NoPen);
        p.setBrush(inkSecondary());
        p.drawEllipse(QPointF(x + 2, mid), 2, 2);
    }
}

void CurveChannelChip::enterEvent(QEnterEvent*) {
    hovering_ = true;
    update();
}

void CurveChannelChip::leaveEvent(QEvent*) {
    hovering_ = false;
    update();
}

}  // namespace klavora::editor::gradeui
