#pragma once
// Tells a project window that one of its workspace dividers is being dragged: "posted" carries
// "klavora.dividerHold.begin" when a drag starts and "klavora.dividerHold.end" when it ends, with
// the dragged split's top-level window. The window's controller connects to
// DividerHoldNotifier::shared().posted, keeps only notices for its own window, and between the two
// keeps its frame where it was and does not save it. Nothing is posted for a split without a
// window. Main thread only; kept free of the session so any window code can depend on it.

#include <QObject>
#include <QString>

class QWidget;

namespace klavora::editor {

class DividerHoldNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr const char* dividerHoldBegin = "klavora.dividerHold.begin";
    static constexpr const char* dividerHoldEnd = "klavora.dividerHold.end";

    static DividerHoldNotifier& shared();
    void post(const QString& name, QWidget* window);

signals:
    void posted(const QString& name, QWidget* window);

private:
    DividerHoldNotifier() = default;
};

}  // namespace klavora::editor
