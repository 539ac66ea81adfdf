#include "KlavoraEditor/core/grade/ToneCurveEditor.h"

#include <algorithm>

namespace klavora::editor {

namespace {

// The diagonal is reported as untouched.
std::vector<CurvePoint> collapsed(const std::vector<CurvePoint>& points) {
    return points == identityCurvePoints() ? std::vector<CurvePoint>{} : points;
}

} // namespace

ToneCurveEditor::ToneCurveEditor(Report onChange, Report onCommit)
    : onChange_(std::move(onChange)), onCommit_(std::move(onCommit)) {}

std::string_view ToneCurveEditor::channelName(Channel channel) {
    switch (channel) {
    case Channel::luma: return "Luma";
    case Channel::red: return "Red";
    case Channel::green: return "Green";
    case Channel::blue: return "Blue";
    }
    return "Luma";
}

const std::vector<CurvePoint>& ToneCurveEditor::stored() const {
    switch (channel_) {
    case Channel::luma: return curve_.master;
    case Channel::red: return curve_.red;
    case Channel::green: return curve_.green;
    case Channel::blue: return curve_.blue;
    }
    return curve_.master;
}

std::vector<CurvePoint> ToneCurveEditor::currentPoints() const {
    return CurvePad::sortedByX(stored().empty() ? identityCurvePoints() : stored());
}

std::vector<CurvePoint> ToneCurveEditor::workingPoints() const { return drag_ ? drag_->points : currentPoints(); }

std::optional<std::size_t> ToneCurveEditor::selectedIndex() const {
    if (!focused_ || !selected_ || *selected_ >= workingPoints().size()) return std::nullopt;
    return selected_;
}

std::optional<CurvePoint> ToneCurveEditor::readoutPoint() const {
    if (drag_ && drag_->index < drag_->points.size()) return drag_->points[drag_->index];
    if (auto index = selectedIndex()) return workingPoints()[*index];
    return std::nullopt;
}

void ToneCurveEditor::commit(const std::vector<CurvePoint>& points) const { onCommit_(channel_, collapsed(points)); }

void ToneCurveEditor::dragChanged(CurvePad::Point start, CurvePad::Point location, bool optionDown) {
    if (!drag_) drag_ = CurvePad::beginDrag(currentPoints(), start, optionDown, pad_);
    drag_->points = CurvePad::draggedPoints(*drag_, location, pad_);
    onChange_(channel_, collapsed(drag_->points));
}

void ToneCurveEditor::dragEnded(CurvePad::Point location) {
    if (drag_) {
        const auto points = CurvePad::draggedPoints(*drag_, location, pad_);
        const std::size_t index = drag_->index;
        drag_.reset();
        commit(points);
        selected_ = index;
    }
    drag_.reset();
}

void ToneCurveEditor::removeTappedPoint(CurvePad::Point location) {
    if (auto removed = CurvePad::removingPoint(currentPoints(), location, pad_)) {
        selected_.reset();
        commit(*removed);
    }
}

bool ToneCurveEditor::handleKeyPress(Key key, bool optionDown) {
    const std::size_t n = currentPoints().size();
    const double step = optionDown ? 0.001 : 0.01;
    switch (key) {
    case Key::leftBracket: selected_ = selected_ ? (*selected_ + n - 1) % n : n - 1; return true;
    case Key::rightBracket: selected_ = selected_ ? (*selected_ + 1) % n : 0; return true;
    case Key::left: nudge(-step, 0); return true;
    case Key::right: nudge(step, 0); return true;
    case Key::up: nudge(0, step); return true;
    case Key::down: nudge(0, -step); return true;
    case Key::deleteBackward:
    case Key::deleteForward: {
        if (!selected_ || n <= 2 || *selected_ == 0 || *selected_ >= n - 1) return false;
        auto points = currentPoints();
        points.erase(points.begin() + static_cast<std::ptrdiff_t>(*selected_));
        selected_.reset();
        commit(points);
        return true;
    }
    case Key::other: return false;
    }
    return false;
}

void ToneCurveEditor::nudge(double dx, double dy) {
    auto points = currentPoints();
    std::size_t index = 0;
    if (selected_ && *selected_ < points.size()) {
        index = *selected_;
    } else if (points.size() < 3) {
        const CurvePoint middle{0.5, evaluateCurvePoints(points, 0.5)};
        points.push_back(middle);
        points = CurvePad::sortedByX(std::move(points));
        index = CurvePad::indexOfFirst(points, middle);
    } else {
        index = points.size() / 2;
    }
    const CurvePoint target{points[index].x + dx, points[index].y + dy};
    points = CurvePad::movePoint(std::move(points), index, target.x, target.y);
    commit(points);
    selected_ = index;
}

void ToneCurveEditor::selectChannel(Channel channel) {
    channel_ = channel;
    selected_.reset();
}

void ToneCurveEditor::resetChannel() {
    selected_.reset();
    onCommit_(channel_, {});
}

void ToneCurveEditor::assistiveReset() { onCommit_(channel_, {}); }

void ToneCurveEditor::refreshHistograms(const HistogramSource& source) {
    if (!source.available() || source.isPlaying()) return;
    if (histograms_.sampling != CurvePad::Sampling::idle) {
        histograms_.sampling = CurvePad::Sampling::runningStale;
        return;
    }
    histograms_.sampling = CurvePad::Sampling::running;
    source.frameHistograms(source.playheadFrame(), 256, [this, source](auto arrays) {
        if (arrays) histograms_.bins = std::move(*arrays);
        const bool stale = histograms_.sampling == CurvePad::Sampling::runningStale;
        histograms_.sampling = CurvePad::Sampling::idle;
        if (stale) refreshHistograms(source);
    });
}

} // namespace klavora::editor
