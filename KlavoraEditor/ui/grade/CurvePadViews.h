#pragma once
// What the two curve editors share: the pad's plot rectangle, the histogram backdrop, the grid, the
// diamond point handles, the readout badge, the pad's input and the channel chip that picks a curve.

#include "KlavoraEditor/core/grade/CurvePad.h"
#include "KlavoraEditor/ui/grade/KeyClaim.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QColor>
#include <QRectF>

#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <vector>

class QPainter;

namespace klavora::editor::gradeui {

QRectF plotRect(const CurvePad::Geometry& pad);
QPointF padPoint(const CurvePoint& point, const QRectF& plot);
// The histogram's polyline (filled below at 12%, stroked at 30%); nothing for fewer than 2 bins.
void drawHistogram(QPainter& p, const std::vector<float>& bins, const QRectF& plot, const QColor& ink);
void drawGrid(QPainter& p, int columns, int rows, int majorEvery, const QRectF& plot);
void drawHandle(QPainter& p, QPointF centre, const QColor& ink, bool filled);
void drawReadout(QPainter& p, const QString& text);
// The pad's background, clipped shape and border (stronger while it has focus).
void drawPadFrame(QPainter& p, const QRectF& bounds, bool focused, bool border);

// A curve pad: drags that start after 2 points of movement, double-clicks, keys while focused,
// focus and size go to the editor behind it through the hooks; `changed` runs after each.
class CurvePadInput : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(CurvePad::Point start, CurvePad::Point at, bool fine)> dragChanged;
        std::function<void(CurvePad::Point at)> dragEnded;
        std::function<void(CurvePad::Point at)> doubleClicked;
        std::function<bool(const QKeyEvent&)> keyPressed;  // false: not handled, the key travels on
        std::function<void(bool)> focusChanged;
        std::function<void(double width, double height)> resized;
        std::function<void(QPainter&)> paint;
        std::function<void()> changed;
        // The keys kept from the window's shortcuts while focused, and after keyboard focus.
        std::function<std::set<int>()> claimedWhileFocused;
        std::function<std::set<int>()> claimedAfterKeyboardFocus;
        std::function<void()> claimReleased;  // a click elsewhere took the focus
    };
    // `aspect`: the pad's height for each point of its width.
    CurvePadInput(Hooks hooks, double aspect, QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return static_cast<int>(std::lround(width * aspect_)); }
    QSize sizeHint() const override { return {240, heightForWidth(240)}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool event(QEvent*) override;

private:
    void changed();

    Hooks hooks_;
    double aspect_;
    KeyClaim keyClaim_;
    std::optional<QPointF> press_;
    bool dragging_ = false;
};

// The curve editors' key of a key press (both editors name their keys alike).
template <class Key>
Key curveKey(const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_BracketLeft: return Key::leftBracket;
    case Qt::Key_BracketRight: return Key::rightBracket;
    case Qt::Key_Left: return Key::left;
    case Qt::Key_Right: return Key::right;
    case Qt::Key_Up: return Key::up;
    case Qt::Key_Down: return Key::down;
    case Qt::Key_Backspace: return Key::deleteBackward;
    case Qt::Key_Delete: return Key::deleteForward;
    default: return Key::other;
    }
}

// The hooks that hand a pad's input to a curve editor (both editors take the same calls).
// Delete keys are claimed while a point is selected; the arrows and brackets after keyboard focus
// (only the brackets when `arrowsClaimed` says no).
template <class Editor>
CurvePadInput::Hooks curvePadHooks(Editor& editor, std::function<void(QPainter&)> paint, std::function<void()> changed,
                                   std::function<bool()> arrowsClaimed = [] { return true; }) {
    CurvePadInput::Hooks hooks;
    hooks.dragChanged = [&editor](CurvePad::Point start, CurvePad::Point at, bool fine) { editor.dragChanged(start, at, fine); };
    hooks.dragEnded = [&editor](CurvePad::Point at) { editor.dragEnded(at); };
    hooks.doubleClicked = [&editor](CurvePad::Point at) { editor.removeTappedPoint(at); };
    hooks.keyPressed = [&editor](const QKeyEvent& e) {
        return editor.handleKeyPress(curveKey<typename Editor::Key>(e), (e.modifiers() & Qt::AltModifier) != 0);
    };
    hooks.focusChanged = [&editor](bool focused) { editor.setFocused(focused); };
    hooks.resized = [&editor](double w, double h) { editor.setPadSize(w, h); };
    hooks.paint = std::move(paint);
    hooks.changed = std::move(changed);
    hooks.claimedWhileFocused = [&editor] {
        return editor.selectedIndex() ? std::set<int>{Qt::Key_Backspace, Qt::Key_Delete} : std::set<int>{};
    };
    hooks.claimedAfterKeyboardFocus = [arrowsClaimed] {
        std::set<int> keys{Qt::Key_BracketLeft, Qt::Key_BracketRight};
        if (arrowsClaimed()) keys.insert(KeyClaim::arrows().begin(), KeyClaim::arrows().end());
        return keys;
    };
    hooks.claimReleased = [&editor] { editor.clearSelection(); };
    return hooks;
}

// The curve through `points` as `value` evaluates it, in `segments` pieces, and one handle per
// point (filled for the dragged and the selected one).
void drawCurveAndHandles(QPainter& p, const std::vector<CurvePoint>& points,
                         const std::function<double(const std::vector<CurvePoint>&, double)>& value, int segments,
                         const QRectF& plot, const QColor& ink, std::optional<std::size_t> dragged,
                         std::optional<std::size_t> selected);

class CurveChannelChip;
class ResetButton;

// A curve editor's column: the channel chips (one per title, with an optional colour) and the reset
// button in a row, the pad, and a line of help.
struct CurveEditorParts {
    std::vector<CurveChannelChip*> chips;
    ResetButton* reset = nullptr;
    CurvePadInput* pad = nullptr;
};
CurveEditorParts buildCurveEditor(QWidget* owner, const std::vector<std::pair<QString, std::optional<QColor>>>& channels,
                                  std::function<void(std::size_t)> selectChannel, std::function<void()> reset,
                                  CurvePadInput::Hooks hooks, double padAspect, const QString& help);

// The small selectable label that picks a curve's channel: an optional colour dot, the title and a
// marker dot when the channel is edited.
class CurveChannelChip : public QAbstractButton {
    Q_OBJECT

public:
    CurveChannelChip(const QString& title, std::optional<QColor> ink, QWidget* parent = nullptr);
    void setState(bool selected, bool edited);
    bool isSelectedChip() const { return selected_; }
    bool isEdited() const { return edited_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QString title_;
    std::optional<QColor> ink_;
    bool selected_ = false;
    bool edited_ = false;
    bool hovering_ = false;
};

}  // namespace klavora::editor::gradeui
