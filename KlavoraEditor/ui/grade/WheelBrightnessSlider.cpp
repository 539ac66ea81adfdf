#include "KlavoraEditor/ui/grade/WheelBrightnessSlider.h"

#include "KlavoraEditor/ui/grade/GradePalette.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace klavora::editor::gradeui {

WheelBrightnessSlider::WheelBrightnessSlider(double value, double lower, double upper,
                                             const QString& accessibilityLabel, std::function<void(double)> onChanged,
                                             std::function<void(double)> onCommit, QWidget* parent)
    : QWidget(parent), value_(value), lower_(lower), upper_(upper), onChanged_(std::move(onChanged)),
      onCommit_(std::move(onCommit)) {
    setFixedSize(22, 96);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(accessibilityLabel);
    setAccessibleDescription(valueDescription());
}

void WheelBrightnessSlider::setValue(double value) {
    if (value == value_) return;
    value_ = value;
    setAccessibleDescription(valueDescription());
    update();
}

double WheelBrightnessSlider::valueY(double v) const {
    if (!(upper_ - lower_ > 0)) return 93;
    return 93 - 90 * (std::clamp(v, lower_, upper_) - lower_) / (upper_ - lower_);
}

double WheelBrightnessSlider::zeroY() const { return valueY(std::clamp(0.0, lower_, std::max(lower_, upper_))); }

QString WheelBrightnessSlider::valueDescription() const {
    return formatNumber("%lld", value_) + QStringLiteral(" percent");
}

double WheelBrightnessSlider::valueAt(double y) const {
    const double f = trackFraction(y);
    if (drag_ && drag_->fine) {
        const double v = drag_->value + (upper_ - lower_) * (f - drag_->fraction) * 0.2;
        return std::min(std::max(v, lower_), upper_);
    }
    return lower_ + (upper_ - lower_) * std::min(std::max(f, 0.0), 1.0);
}

void WheelBrightnessSlider::report(double v) {
    onChanged_(v);
    onCommit_(v);
}

void WheelBrightnessSlider::step(double share) {
    report(std::min(std::max(value_ + (upper_ - lower_) * share, lower_), upper_));
}

void WheelBrightnessSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    keyClaim_.pointerPressed();
    const double y = event->position().y();
    drag_ = Drag{value_, trackFraction(y), (event->modifiers() & Qt::AltModifier) != 0};
    onChanged_(valueAt(y));
}

void WheelBrightnessSlider::mouseMoveEvent(QMouseEvent* event) {
    if (drag_) onChanged_(valueAt(event->position().y()));
}

void WheelBrightnessSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (drag_) report(valueAt(event->position().y()));
    drag_.reset();
}

void WheelBrightnessSlider::mouseDoubleClickEvent(QMouseEvent*) {
    drag_.reset();
    report(0);
}

void WheelBrightnessSlider::keyPressEvent(QKeyEvent* event) {
    const double share = (event->modifiers() & Qt::AltModifier) != 0 ? 0.001 : 0.01;
    if (event->key() == Qt::Key_Up) step(share);
    else if (event->key() == Qt::Key_Down) step(-share);
    else return QWidget::keyPressEvent(event);
    event->accept();
}

void WheelBrightnessSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double cx = width() / 2.0;
    const double u = valueY(value_), o = zeroY();
    p.setBrush(trackFill());
    p.drawRoundedRect(QRectF(cx - 2.5, 0, 5, 96), 2.5, 2.5);
    p.setBrush(inkSecondary());
    p.drawRoundedRect(QRectF(cx - 2.5, std::min(u, o), 5, std::fabs(u - o)), 2.5, 2.5);
    p.setBrush(inkTertiary());
    p.drawRect(QRectF(cx - 9, o, 18, 1));
    p.setBrush(QColor(0, 0, 0, 26));
    p.drawRoundedRect(QRectF(cx - 8, u - 3 + 1, 16, 6), 3, 3);
    p.setBrush(inkPrimary());
    p.setPen(QPen(surfaceBase(), 1));
    p.drawRoundedRect(QRectF(cx - 7.5, u - 2.5, 15, 5), 2.5, 2.5);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(accentColour(), 1.5));
        p.drawRoundedRect(QRectF(cx - 10.25, u - 5.25, 20.5, 10.5), 5.25, 5.25);
    }
}

bool WheelBrightnessSlider::event(QEvent* event) {
    if (keyClaim_.claim(event, {}, KeyClaim::upDown())) return true;
    return QWidget::event(event);
}

void WheelBrightnessSlider::focusInEvent(QFocusEvent* event) {
    keyClaim_.focusIn(*event);
    update();
}

void WheelBrightnessSlider::focusOutEvent(QFocusEvent*) { update(); }

}  // namespace klavora::editor::gradeui
