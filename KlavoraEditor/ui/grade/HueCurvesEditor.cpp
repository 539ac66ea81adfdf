#include "KlavoraEditor/ui/grade/HueCurvesEditor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace klavora::editor::gradeui {

namespace {

bool neutral(const CurvePoint& p) { return std::fabs(p.y - 0.5) < 0.0001; }

std::vector<CurvePoint> normalized(const std::vector<CurvePoint>& points) {
    return std::all_of(points.begin(), points.end(), neutral) ? std::vector<CurvePoint>{} : points;
}

}  // namespace

HueCurvesEditor::HueCurvesEditor(Report onChange, Report onCommit)
    : onChange_(std::move(onChange)), onCommit_(std::move(onCommit)) {}

std::string HueCurvesEditor::title(Channel channel) {
    switch (channel) {
    case Channel::hue: return "Hue";
    case Channel::sat: return "Saturation";
    case Channel::lum: return "Luma";
    }
    return "Hue";
}

const std::vector<CurvePoint>& HueCurvesEditor::stored() const {
    switch (channel_) {
    case Channel::hue: return curves_.hueVsHue;
    case Channel::sat: return curves_.hueVsSat;
    case Channel::lum: return curves_.hueVsLum;
    }
    return curves_.hueVsHue;
}

std::vector<CurvePoint> HueCurvesEditor::currentPoints() const {
    return CurvePad::sortedByX(stored().empty() ? HueQualifier::neutralCurve() : stored());
}

std::vector<CurvePoint> HueCurvesEditor::displayedPoints() const { return drag_ ? drag_->points : currentPoints(); }

bool HueCurvesEditor::isEdited(Channel channel) const {
    HueQualifier copy = curves_;
    const auto& points = copy.curve(channel);
    return std::any_of(points.begin(), points.end(), [](const CurvePoint& p) { return !neutral(p); });
}

std::optional<std::size_t> HueCurvesEditor::selectedIndex() const {
    if (!focused_ || !selected_ || *selected_ >= displayedPoints().size()) return std::nullopt;
    return selected_;
}

std::optional<std::size_t> HueCurvesEditor::draggedIndex() const {
    return drag_ ? std::optional<std::size_t>(drag_->index) : std::nullopt;
}

std::optional<CurvePoint> HueCurvesEditor::readoutPoint() const {
    if (drag_ && drag_->index < drag_->points.size()) return drag_->points[drag_->index];
    if (auto index = selectedIndex()) return displayedPoints()[*index];
    return std::nullopt;
}

std::string HueCurvesEditor::readoutText(const CurvePoint& point) const {
    const long long degrees = ((static_cast<long long>(std::round(360 * point.x)) % 360) + 360) % 360;
    char amount[32] = {};
    const double offset = (point.y - 0.5) * 2;
    switch (channel_) {
    case Channel::hue: std::snprintf(amount, sizeof amount, "%+.0f°", offset * 30); break;
    case Channel::sat: std::snprintf(amount, sizeof amount, "%+.0f%%", offset * 100); break;
    case Channel::lum: std::snprintf(amount, sizeof amount, "%+.0f%%", offset * 50); break;
    }
    return "Hue " + std::to_string(degrees) + "°  " + amount;
}

std::string HueCurvesEditor::accessibilityLabel() const {
    std::string name = title(channel_);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return "Hue versus " + name + " curve";
}

std::string HueCurvesEditor::accessibilityValue() const {
    if (auto point = readoutPoint()) return readoutText(*point);
    const auto points = displayedPoints();
    if (std::any_of(points.begin(), points.end(), [](const CurvePoint& p) { return !neutral(p); }))
        return std::to_string(points.size()) + " points";
    return "Flat";
}

void HueCurvesEditor::dragChanged(CurvePad::Point start, CurvePad::Point location, bool optionDown) {
    if (!drag_) drag_ = CurvePad::beginDrag(currentPoints(), start, optionDown, pad_);
    drag_->points = CurvePad::draggedPoints(*drag_, location, pad_);
    onChange_(channel_, normalized(drag_->points));
}

void HueCurvesEditor::dragEnded(CurvePad::Point location) {
    if (drag_) {
        const auto points = CurvePad::draggedPoints(*drag_, location, pad_);
        const std::size_t index = drag_->index;
        drag_.reset();
        onCommit_(channel_, normalized(points));
        selected_ = index;
    }
    drag_.reset();
}

void HueCurvesEditor::removeTappedPoint(CurvePad::Point location) {
    if (auto removed = CurvePad::removingPoint(currentPoints(), location, pad_)) {
        selected_.reset();
        onCommit_(channel_, normalized(*removed));
    }
}

void HueCurvesEditor::nudgePoint(std::size_t index, double dx, double dy) {
    auto points = currentPoints();
    const CurvePoint at = points[index];
    points = CurvePad::movePoint(std::move(points), index, at.x + dx, at.y + dy);
    onCommit_(channel_, normalized(points));
    selected_ = index;
}

std::optional<std::size_t> HueCurvesEditor::adjustableIndex() const {
    const std::size_t n = currentPoints().size();
    if (selected_ && *selected_ < n) return selected_;
    if (!selected_ && n >= 3) return n / 2;
    return std::nullopt;
}

bool HueCurvesEditor::handleKeyPress(Key key, bool optionDown) {
    const std::size_t n = currentPoints().size();
    const double step = optionDown ? 0.001 : 0.01;
    auto move = [&](double dx, double dy) {
        const auto index = adjustableIndex();
        if (!index) return false;
        nudgePoint(*index, dx, dy);
        return true;
    };
    switch (key) {
    case Key::leftBracket:
        if (n == 0) return true;
        selected_ = (selected_.value_or(n) + n - 1) % n;
        return true;
    case Key::rightBracket:
        if (n == 0) return true;
        selected_ = selected_ ? (*selected_ + 1) % n : 0;
        return true;
    case Key::left: return move(-step, 0);
    case Key::right: return move(step, 0);
    case Key::up: return move(0, step);
    case Key::down: return move(0, -step);
    case Key::deleteBackward:
    case Key::deleteForward: {
        if (!selected_ || n <= 2 || *selected_ == 0 || *selected_ >= n - 1) return false;
        auto points = currentPoints();
        points.erase(points.begin() + static_cast<std::ptrdiff_t>(*selected_));
        selected_.reset();
        onCommit_(channel_, normalized(points));
        return true;
    }
    case Key::other: return false;
    }
    return false;
}

void HueCurvesEditor::accessibilityAdjust(double dy) {
    if (auto index = adjustableIndex()) nudgePoint(*index, 0, dy);
}

void HueCurvesEditor::selectChannel(Channel channel) {
    channel_ = channel;
    selected_.reset();
}

void HueCurvesEditor::resetChannel() {
    selected_.reset();
    onCommit_(channel_, {});
}

void HueCurvesEditor::assistiveReset() { onCommit_(channel_, {}); }

void HueCurvesEditor::refreshHueBins(const HistogramSource& source) {
    if (!source.available() || source.isPlaying()) return;
    if (sampling_ != CurvePad::Sampling::idle) {
        sampling_ = CurvePad::Sampling::runningStale;
        return;
    }
    sampling_ = CurvePad::Sampling::running;
    source.hueHistogram(source.playheadFrame(), 96, [this, source](std::optional<std::vector<float>> bins) {
        if (bins) hueBins_ = std::move(*bins);
        const bool stale = sampling_ == CurvePad::Sampling::runningStale;
        sampling_ = CurvePad::Sampling::idle;
        if (stale) refreshHueBins(source);
    });
}

}  // namespace klavora::editor::gradeui
