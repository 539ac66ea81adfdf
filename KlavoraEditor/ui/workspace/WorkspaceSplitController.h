#pragma once
// A split of the workspace with its own divider handling: each divider can be grabbed 8 pixels to
// either side of its drawn line, a drag moves exactly that one divider between the limits of its
// two neighbours, and during the drag every other item holds its size and the window hears
// "klavora.dividerHold.begin" / "klavora.dividerHold.end" (DividerHoldNotifier). Items have a
// holding priority: when the split grows or shrinks, the items with the lowest priority give way.
// Main thread only.

#include <QSplitter>

#include <functional>
#include <map>
#include <optional>

namespace klavora::editor {

class WorkspaceSplitController : public QSplitter {
    Q_OBJECT
public:
    static constexpr int kGrabOutset = 8;
    static constexpr float kDefaultHoldingPriority = 250;
    static constexpr float kRequiredPriority = 1000;

    explicit WorkspaceSplitController(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~WorkspaceSplitController() override;

    // Whether a window shows something over its workspace (an overlay) that takes the clicks;
    // the project window's controller installs it. Dialogs modal to the window count on their own.
    static std::function<bool(const QWidget* window)>& windowOverlayQuery();

    bool isVerticalSplit() const { return orientation() == Qt::Horizontal; }  // side-by-side children
    // Length along the split's axis.
    int length() const;

    void addItem(QWidget* widget, std::optional<int> minimumThickness = std::nullopt,
                 std::optional<int> maximumThickness = std::nullopt, float holdingPriority = kDefaultHoldingPriority,
                 bool canCollapse = true);
    float holdingPriority(int index) const;
    void setHoldingPriority(int index, float priority);
    std::optional<int> minimumThickness(int index) const;
    void setMinimumThickness(int index, std::optional<int> thickness);
    std::optional<int> maximumThickness(int index) const;
    bool isItemCollapsed(int index) const;
    void setItemCollapsed(int index, bool collapsed);
    // The divider's leading edge goes to `position` (split coordinates along the axis).
    void setDividerPosition(int index, double position);
    double dividerPosition(int index) const;

    // The divider whose grab area holds `point` (split coordinates), if any.
    std::optional<int> dividerIndex(QPoint point) const;
    // The press that may start a divider drag; true when it is consumed. `window` is the window the
    // press happened in, `point` in split coordinates.
    bool handleMouseDown(const QWidget* window, QPoint point);
    void beginDividerHold(int index);
    void endDividerHold();
    bool isDragging() const { return drag_.has_value(); }
    const std::map<QWidget*, float>& dragHeldPriorities() const { return dragHeldPriorities_; }

signals:
    // A divider drag ended.
    void arrangementChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QSplitterHandle* createHandle() override;

private:
    struct ItemTraits {
        float holdingPriority = kDefaultHoldingPriority;
        std::optional<int> minimum;
        std::optional<int> maximum;
    };
    struct Drag {
        int index = 0;
        double lower = 0;
        double upper = 0;
        double grab = 0;
    };
    ItemTraits& traits(int index);
    const ItemTraits* traitsOf(int index) const;
    void applyHoldingPriorities();
    void dragTo(QPoint point);
    int axisStart(const QWidget* item) const;
    int axisEnd(const QWidget* item) const;

    std::map<QWidget*, ItemTraits> traits_;
    std::map<QWidget*, float> dragHeldPriorities_;
    std::optional<Drag> drag_;
};

}  // namespace klavora::editor
