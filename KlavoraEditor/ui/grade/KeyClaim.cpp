#include "KlavoraEditor/ui/grade/KeyClaim.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace klavora::editor::gradeui {

void KeyClaim::focusIn(const QFocusEvent& event) {
    byKeyboard_ = event.reason() == Qt::TabFocusReason || event.reason() == Qt::BacktabFocusReason;
}

bool KeyClaim::claim(QEvent* event, const std::set<int>& whileFocused, const std::set<int>& afterKeyboardFocus) const {
    if (event->type() != QEvent::ShortcutOverride) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (whileFocused.count(key) == 0 && !(byKeyboard_ && afterKeyboardFocus.count(key) > 0)) return false;
    event->accept();
    return true;
}

const std::set<int>& KeyClaim::arrows() {
    static const std::set<int> keys{Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
    return keys;
}

const std::set<int>& KeyClaim::upDown() {
    static const std::set<int> keys{Qt::Key_Up, Qt::Key_Down};
    return keys;
}

}  // namespace klavora::editor::gradeui
