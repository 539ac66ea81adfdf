#include "KlavoraEditor/ui/timeline/pane/TrackHeaderAccessibility.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/RetimePlan.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <cmath>
#include <memory>

namespace klavora::editor {
namespace {

using Kind = SequenceTrackHeaders::HeaderActionKind;

constexpr double kControl = 14;
constexpr double kZoneGrowth = 4;
constexpr double kHeightStep = 8;

QRectF zone(double x, const QRectF& row) {
    return QRectF(x, (row.height() - kControl) / 2, kControl, kControl)
        .adjusted(-kZoneGrowth, -kZoneGrowth, kZoneGrowth, kZoneGrowth);
}

QString statusText(const Track& track) {
    const bool audio = track.type == MediaKind::audio;
    const QString state = audio ? (track.muted ? "muted" : "audible") : (track.hidden ? "hidden" : "visible");
    return state + ", sync lock " + (track.syncLocked ? "on" : "off") + ", " +
           QString::number(static_cast<long long>(std::round(track.displayHeight))) + " points high";
}

class ButtonElement : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ButtonElement(QPointer<SequenceTrackHeaders> headers, QAccessibleInterface* row, QRectF rowFrame,
                  TrackHeaderAccessibleButton button)
        : headers_(std::move(headers)), row_(row), rowFrame_(rowFrame), button_(std::move(button)) {}

    bool isValid() const override { return !headers_.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return headers_ ? headers_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return row_; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? button_.label : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!headers_) return {};
        const QRectF local = button_.frame.translated(rowFrame_.topLeft());
        return QRect(headers_->mapToGlobal(local.topLeft().toPoint()), local.size().toSize());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.disabled = !button_.enabled;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // A disabled button does nothing; the column rebuilds its elements after a change.
        if (name != pressAction() || !button_.enabled || !headers_) return;
        headers_->performHeaderAction(button_.trackId, button_.amount, button_.kind);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<SequenceTrackHeaders> headers_;
    QAccessibleInterface* row_;
    QRectF rowFrame_;
    TrackHeaderAccessibleButton button_;
};

class RowElement : public QAccessibleInterface {
public:
    RowElement(QPointer<SequenceTrackHeaders> headers, QAccessibleInterface* column, TrackHeaderAccessibleRow row)
        : headers_(std::move(headers)), column_(column), row_(std::move(row)) {}
    ~RowElement() override {
        for (QAccessible::Id id : buttons_) QAccessible::deleteAccessibleInterface(id);
    }
    void makeButtons() {
        for (const auto& button : row_.buttons)
            buttons_.push_back(QAccessible::registerAccessibleInterface(new ButtonElement(headers_, this, row_.frame, button)));
    }

    bool isValid() const override { return !headers_.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return headers_ ? headers_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i)
            if (child(i)->rect().contains(x, y)) return child(i);
        return nullptr;
    }
    QAccessibleInterface* parent() const override { return column_; }
    QAccessibleInterface* child(int index) const override {
        return index >= 0 && index < childCount() ? QAccessible::accessibleInterface(buttons_[static_cast<std::size_t>(index)]) : nullptr;
    }
    int childCount() const override { return static_cast<int>(buttons_.size()); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child) return i;
        return -1;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return row_.label;
        if (t == QAccessible::Value) return row_.value;
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!headers_) return {};
        return QRect(headers_->mapToGlobal(row_.frame.topLeft().toPoint()), row_.frame.size().toSize());
    }
    QAccessible::Role role() const override { return QAccessible::Grouping; }
    QAccessible::State state() const override { return {}; }

private:
    QPointer<SequenceTrackHeaders> headers_;
    QAccessibleInterface* column_;
    TrackHeaderAccessibleRow row_;
    std::vector<QAccessible::Id> buttons_;
};

// The column itself: a group that is not an element of its own, whose children are the rows.
class ColumnElement : public QAccessibleWidget {
public:
    explicit ColumnElement(SequenceTrackHeaders* headers)
        : QAccessibleWidget(headers, QAccessible::Grouping, QString::fromUtf8(SequenceTrackHeaders::kAccessibleName)),
          headers_(headers) {}
    ~ColumnElement() override { clear(); }

    int childCount() const override {
        refresh();
        return static_cast<int>(rows_.size());
    }
    QAccessibleInterface* child(int index) const override {
        refresh();
        return index >= 0 && index < static_cast<int>(rows_.size())
                   ? QAccessible::accessibleInterface(rows_[static_cast<std::size_t>(index)])
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        refresh();
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (QAccessible::accessibleInterface(rows_[i]) == child) return static_cast<int>(i);
        return -1;
    }

private:
    // Rows are made anew for every drawing (and every action) of the column.
    void refresh() const {
        if (!headers_ || built_ == headers_->accessibilityGeneration()) return;
        clear();
        built_ = headers_->accessibilityGeneration();
        for (auto& row : trackHeaderAccessibleRows(*headers_)) {
            auto* element = new RowElement(headers_, const_cast<ColumnElement*>(this), std::move(row));
            rows_.push_back(QAccessible::registerAccessibleInterface(element));
            element->makeButtons();
        }
    }
    void clear() const {
        for (QAccessible::Id id : rows_) QAccessible::deleteAccessibleInterface(id);
        rows_.clear();
    }

    QPointer<SequenceTrackHeaders> headers_;
    mutable std::vector<QAccessible::Id> rows_;
    mutable int64_t built_ = -1;
};

QAccessibleInterface* columnFactory(const QString&, QObject* object) {
    if (auto* headers = dynamic_cast<SequenceTrackHeaders*>(object)) return new ColumnElement(headers);
    return nullptr;
}

}  // namespace

std::vector<TrackHeaderAccessibleRow> trackHeaderAccessibleRows(const SequenceTrackHeaders& headers) {
    std::vector<TrackHeaderAccessibleRow> rows;
    if (headers.width() <= 0 || headers.height() <= 0) return rows;
    const auto& tracks = headers.session().activeTimeline().tracks;
    for (const auto& metrics : headers.rowMetrics()) {
        const auto index = static_cast<std::size_t>(metrics.index);
        if (index >= tracks.size()) continue;
        const Track& track = tracks[index];
        const bool audio = track.type == MediaKind::audio;
        const QString label = QString::fromStdString(trackLabel(index, tracks));
        TrackHeaderAccessibleRow row;
        row.label = label + (audio ? " audio" : " visual") + " track";
        row.value = statusText(track);
        row.frame = metrics.row.translated(0, -headers.scrollOffsetY());
        const QRectF local(0, 0, metrics.row.width(), metrics.row.height());
        const QRectF grip = zone(6, local);
        const QRectF heightBand(0, local.height() - kHeightStep, local.width(), 16);
        const QString primary = audio ? (track.muted ? "Unmute " : "Mute ") : (track.hidden ? "Show " : "Hide ");
        row.buttons = {
            {"Move " + label + " up", grip, headers.legalMove(track.id, -1).has_value(), track.id, -1, Kind::move},
            {"Move " + label + " down", grip, headers.legalMove(track.id, +1).has_value(), track.id, +1, Kind::move},
            {(track.syncLocked ? "Disable sync lock for " : "Enable sync lock for ") + label,
             zone(local.width() - 38, local), true, track.id, 1, Kind::toggle},
            {primary + label, zone(local.width() - 20, local), true, track.id, 0, Kind::toggle},
            {"Increase " + label + " track height", heightBand, track.displayHeight < SequenceTrackHeaders::kMaximumHeight,
             track.id, static_cast<int64_t>(kHeightStep), Kind::resize},
            {"Decrease " + label + " track height", heightBand, track.displayHeight > SequenceTrackHeaders::kMinimumHeight,
             track.id, -static_cast<int64_t>(kHeightStep), Kind::resize},
        };
        rows.push_back(std::move(row));
    }
    return rows;
}

void attachTrackHeaderAccessibility(SequenceTrackHeaders& headers) {
    static const bool installed = [] {
        QAccessible::installFactory(columnFactory);
        return true;
    }();
    (void)installed;
    // An element Qt made while the widget was still being built does not know the column: it goes.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&headers);
    if (element && !dynamic_cast<ColumnElement*>(element)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
        QAccessible::queryAccessibleInterface(&headers);
    }
}

}  // namespace klavora::editor
