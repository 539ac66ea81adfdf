#include "KlavoraEditor/ui/grade/GradeSlider.h"

#include "KlavoraEditor/ui/grade/GradePalette.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace klavora::editor::gradeui {

GradeSlider::GradeSlider(Config config, QWidget* parent) : QWidget(parent), config_(std::move(config)) {
    setFixedHeight(22);
    setMinimumWidth(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAccessibleName(config_.accessibilityLabel);
    setAccessibleDescription(valueDescription());
}

void GradeSlider::setValue(double value) {
    if (value == config_.value) return;
    config_.value = value;
    setAccessibleDescription(valueDescription());
    update();
}

GradeSlider::Anchors GradeSlider::anchors() const {
    Anchors a{};
    a.lower = config_.lower;
    a.upper = config_.upper;
    a.span = a.upper - a.lower;
    a.neutral = a.lower;
    const double d = config_.defaultValue;
    if (a.lower < d && d < a.upper) {
        if (d == 0) a.neutral = 0;
        else if (config_.gradient) a.neutral = d;
    }
    a.origin = config_.fillOrigin.value_or(a.neutral);
    return a;
}

double GradeSlider::fraction(double v) const {
    const Anchors a = anchors();
    if (!(a.span > 0)) return 0;
    return (std::min(std::max(v, a.lower), a.upper) - a.lower) / a.span;
}

double GradeSlider::usable() const { return std::max(std::max(double(width()), 1.0) - 6, 1.0); }
double GradeSlider::trackX(double f) const { return 3 + f * usable(); }

double GradeSlider::valueAt(double x) const {
    const Anchors a = anchors();
    const double f = (x - 3) / usable();
    if (drag_ && drag_->fine) {
        const double v = drag_->value + (f - drag_->fraction) * 0.2 * a.span;
        return std::min(std::max(v, a.lower), a.upper);
    }
    const double c = std::isnan(f) ? 0 : std::clamp(f, 0.0, 1.0);
    return a.lower + c * a.span;
}

QString GradeSlider::valueDescription() const {
    return config_.valueText ? config_.valueText(config_.value) : formatNumber("%.2f", config_.value);
}

void GradeSlider::report(double v, bool commit) {
    if (config_.onChanged) config_.onChanged(v);
    if (commit && config_.onCommit) config_.onCommit(v);
}

void GradeSlider::step(double share) {
    const Anchors a = anchors();
    const double v = std::min(std::max(config_.value + a.span * share, a.lower), a.upper);
    report(v, true);
}

void GradeSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Anchors a = anchors();
    const double w = std::max(double(width()), 1.0);
    const double mid = height() / 2.0;
    const QRectF track(0, mid - 2, w, 4);
    const bool originInside = a.lower < a.origin && a.origin < a.upper;
    p.setPen(Qt::NoPen);
    if (config_.gradient && !config_.gradient->empty()) {
        QLinearGradient gradient(track.topLeft(), track.topRight());
        const auto& colours = *config_.gradient;
        if (colours.size() == 3 && originInside) {
            gradient.setColorAt(0, colours[0]);
            gradient.setColorAt(fraction(a.origin), colours[1]);
            gradient.setColorAt(1, colours[2]);
        } else {
            for (std::size_t i = 0; i < colours.size(); ++i)
                gradient.setColorAt(colours.size() == 1 ? 0 : double(i) / double(colours.size() - 1), colours[i]);
        }
        p.setBrush(gradient);
        p.drawRoundedRect(track, 2, 2);
    } else {
        p.setBrush(hovering_ ? withOpacity(inkQuaternary(), 0.6) : trackFill());
        p.drawRoundedRect(track, 2, 2);
        const double v = trackX(fraction(config_.value));
        const double s = trackX(fraction(originInside ? a.origin : a.lower));
        const double fill = std::isnan(v - s) ? 0 : std::fabs(v - s);
        p.setBrush(inkSecondary());
        p.drawRoundedRect(QRectF(std::min(s, v), mid - 2, fill, 4), 2, 2);
    }
    if (originInside) {
        p.setBrush(inkTertiary());
        p.drawRect(QRectF(trackX(fraction(a.origin)) - 0.5, mid - 4, 1, 8));
    }
    const QPointF centre(trackX(fraction(config_.value)), mid);
    p.setBrush(QColor(0, 0, 0, 26));
    p.drawRoundedRect(QRectF(centre.x() - 3, centre.y() - 7 + 1, 6, 14), 3, 3);
    p.setBrush(inkPrimary());
    p.setPen(QPen(surfaceBase(), 1));
    p.drawRoundedRect(QRectF(centre.x() - 2.5, centre.y() - 6.5, 5, 13), 2.5, 2.5);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(accentColour(), 1.5));
        p.drawRoundedRect(QRectF(centre.x() - 5.25, centre.y() - 9.25, 10.5, 18.5), 5.25, 5.25);
    }
}

void GradeSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    keyClaim_.pointerPressed();
    const double q = event->position().x();
    drag_ = Drag{config_.value, (q - 3) / usable(), (event->modifiers() & Qt::AltModifier) != 0};
    report(valueAt(q), false);
}

void GradeSlider::mouseMoveEvent(QMouseEvent* event) {
    if (drag_) report(valueAt(event->position().x()), false);
}

void GradeSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (drag_) report(valueAt(event->position().x()), true);
    drag_.reset();
}

void GradeSlider::mouseDoubleClickEvent(QMouseEvent*) {
    drag_.reset();
    report(config_.defaultValue, true);
}

void GradeSlider::keyPressEvent(QKeyEvent* event) {
    const bool fine = (event->modifiers() & Qt::AltModifier) != 0;
    const double share = fine ? 0.001 : 0.01;
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up: step(share); break;
    case Qt::Key_Left:
    case Qt::Key_Down: step(-share); break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void GradeSlider::enterEvent(QEnterEvent*) {
    hovering_ = true;
    update();
}

void GradeSlider::leaveEvent(QEvent*) {
    hovering_ = false;
    update();
}

bool GradeSlider::event(QEvent* event) {
    if (keyClaim_.claim(event, {}, KeyClaim::arrows())) return true;
    return QWidget::event(event);
}

void GradeSlider::focusInEvent(QFocusEvent* event) {
    keyClaim_.focusIn(*event);
    update();
}

void GradeSlider::focusOutEvent(QFocusEvent*) { update(); }

}  // namespace klavora::editor::gradeui
