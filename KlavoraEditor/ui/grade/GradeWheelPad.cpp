#include "KlavoraEditor/ui/grade/GradeWheelPad.h"

#include "KlavoraEditor/ui/grade/GradePalette.h"
#include "KlavoraEditor/ui/grade/WheelDisc.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace klavora::editor::gradeui {

namespace {

constexpr double kDegrees = 180 / std::numbers::pi;

}  // namespace

GradeWheelPad::GradeWheelPad(double x, double y, const QString& accessibilityLabel, Report onChanged, Report onCommit,
                             double diameter, QWidget* parent)
    : QWidget(parent), x_(x), y_(y), onChanged_(std::move(onChanged)), onCommit_(std::move(onCommit)),
      diameter_(diameter) {
    setFixedSize(int(diameter), int(diameter));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(accessibilityLabel);
    setAccessibleDescription(valueDescription(x, y));
}

void GradeWheelPad::setPosition(double x, double y) {
    if (x == x_ && y == y_) return;
    x_ = x;
    y_ = y;
    setAccessibleDescription(valueDescription(x, y));
    update();
}

QPointF GradeWheelPad::reticleCentre(double x, double y) const {
    const double r = diameter_ / 2, R = travelRadius();
    return {r + x * R, r - y * R};
}

GradeWheelPad::Polar GradeWheelPad::polar(double x, double y) {
    double s = 100 * std::hypot(x, y);
    double hue = std::atan2(y, x) * kDegrees;
    if (hue < 0) hue += 360;
    if (s >= 100) return {100, hue};
    if (s > 1e-6) return {s, hue};
    return {0, 0};
}

std::pair<double, double> GradeWheelPad::position(Polar p) {
    return {p.strength * std::cos(p.hue / kDegrees) / 100, p.strength * std::sin(p.hue / kDegrees) / 100};
}

QString GradeWheelPad::valueDescription(double x, double y) {
    const Polar p = polar(x, y);
    if (p.strength < 0.5) return QStringLiteral("Neutral");
    return QStringLiteral("Hue %1 degrees, strength %2 percent")
        .arg(static_cast<long long>(std::round(p.hue)))
        .arg(static_cast<long long>(std::round(p.strength)));
}

std::pair<double, double> GradeWheelPad::candidate(QPointF p) const {
    const double r = diameter_ / 2, R = travelRadius();
    const QPointF q = *press_;
    double X, Y;
    if (drag_->fine) {
        X = drag_->startX + (p.x() - q.x()) * 0.2 / R;
        Y = drag_->startY - (p.y() - q.y()) * 0.2 / R;
    } else {
        X = (p.x() - r) / R;
        Y = (r - p.y()) / R;
    }
    if (const double length = std::hypot(X, Y); length > 1) {
        X /= length;
        Y /= length;
    }
    if (drag_->lockHue) {
        double dx = drag_->startX, dy = drag_->startY;
        if (std::hypot(dx, dy) <= 1e-6) {
            dx = (q.x() - r) / R;
            dy = (r - q.y()) / R;
            if (const double length = std::hypot(dx, dy); length > 1) {
                dx /= length;
                dy /= length;
            }
        }
        if (const double length = std::hypot(dx, dy); length > 1e-6) {
            const double t = std::clamp((X * dx + Y * dy) / length, 0.0, 1.0);
            X = dx / length * t;
            Y = dy / length * t;
        }
    }
    return {X, Y};
}

bool GradeWheelPad::onDisc(QPointF p) const {
    const double r = diameter_ / 2;
    return std::hypot(p.x() - r, p.y() - r) <= r;
}

void GradeWheelPad::mousePressEvent(QMouseEvent* event) {
    const QPointF p = event->position();
    if (event->button() != Qt::LeftButton || !onDisc(p)) {
        event->ignore();
        return;
    }
    keyClaim_.pointerPressed();
    press_ = p;
    drag_.reset();
}

void GradeWheelPad::mouseMoveEvent(QMouseEvent* event) {
    if (!press_) return;
    const QPointF p = event->position();
    if (!drag_) {
        if (std::hypot(p.x() - press_->x(), p.y() - press_->y()) < 1) return;
        const auto modifiers = event->modifiers();
        drag_ = Drag{x_, y_, (modifiers & Qt::AltModifier) != 0, (modifiers & Qt::ShiftModifier) != 0};
    }
    const auto [X, Y] = candidate(p);
    onChanged_(X, Y);
}

void GradeWheelPad::mouseReleaseEvent(QMouseEvent* event) {
    if (drag_ && press_) {
        const auto [X, Y] = candidate(event->position());
        onCommit_(X, Y);
    }
    drag_.reset();
    press_.reset();
}

void GradeWheelPad::mouseDoubleClickEvent(QMouseEvent* event) {
    press_.reset();
    drag_.reset();
    if (onDisc(event->position())) reset();
}

void GradeWheelPad::reset() { onCommit_(0, 0); }

void GradeWheelPad::stepPolar(double strengthStep, double hueStep, bool live) {
    Polar p = polar(x_, y_);
    p.strength = std::clamp(p.strength + strengthStep, 0.0, 100.0);
    p.hue += hueStep;
    const auto [X, Y] = position(p);
    if (live) onChanged_(X, Y);
    onCommit_(X, Y);
}

void GradeWheelPad::turnHue(double degrees) { stepPolar(0, degrees, false); }
void GradeWheelPad::accessibilityIncrement() { stepPolar(5, 0, true); }
void GradeWheelPad::accessibilityDecrement() { stepPolar(-5, 0, true); }

void GradeWheelPad::keyPressEvent(QKeyEvent* event) {
    const bool fine = (event->modifiers() & Qt::AltModifier) != 0;
    const double hue = fine ? 0.2 : 2, strength = fine ? 0.2 : 1;
    switch (event->key()) {
    case Qt::Key_Left: stepPolar(0, hue, true); break;
    case Qt::Key_Right: stepPolar(0, -hue, true); break;
    case Qt::Key_Up: stepPolar(strength, 0, true); break;
    case Qt::Key_Down: stepPolar(-strength, 0, true); break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void GradeWheelPad::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double r = diameter_ / 2, R = travelRadius();
    p.drawImage(QRectF(0, 0, diameter_, diameter_), wheelDiscImage());
    p.setPen(QPen(surfaceBase(), 1));
    for (int k = 0; k < 6; ++k) {
        const double a = k * 60 / kDegrees;
        p.drawLine(QPointF(r + (r - 5) * std::cos(a), r - (r - 5) * std::sin(a)),
                   QPointF(r + r * std::cos(a), r - r * std::sin(a)));
    }
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.15f), 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(r, r), R / 2 - 0.25, R / 2 - 0.25);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(1, 1, 1, 0.4f));
    p.drawEllipse(QPointF(r, r), 1.5, 1.5);
    const QPointF c = reticleCentre(x_, y_);
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.6f), 1));
    p.drawLine(QPointF(r, r), c);
    const bool active = drag_.has_value() || hasFocus();
    for (int pass = 0; pass < 2; ++pass) {
        const QColor colour = pass == 0 ? QColor::fromRgbF(0, 0, 0, 0.6f) : QColor(Qt::white);
        p.setPen(QPen(colour, pass == 0 ? 3 : 1));
        p.drawLine(c + QPointF(3.15, 0), c + QPointF(10, 0));
        p.drawLine(c - QPointF(3.15, 0), c - QPointF(10, 0));
        p.drawLine(c + QPointF(0, 3.15), c + QPointF(0, 10));
        p.drawLine(c - QPointF(0, 3.15), c - QPointF(0, 10));
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.6f), 3));
    p.drawEllipse(c, 4.34, 4.34);
    p.setPen(QPen(Qt::white, active ? 1.5 : 1));
    p.drawEllipse(c, 4.34, 4.34);
}

bool GradeWheelPad::event(QEvent* event) {
    if (keyClaim_.claim(event, {}, KeyClaim::arrows())) return true;
    return QWidget::event(event);
}

void GradeWheelPad::focusInEvent(QFocusEvent* event) {
    keyClaim_.focusIn(*event);
    update();
}

void GradeWheelPad::focusOutEvent(QFocusEvent*) { update(); }

}  // namespace klavora::editor::gradeui
