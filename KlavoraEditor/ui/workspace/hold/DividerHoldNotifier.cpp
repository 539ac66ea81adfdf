#include "KlavoraEditor/ui/workspace/hold/DividerHoldNotifier.h"

namespace klavora::editor {

DividerHoldNotifier& DividerHoldNotifier::shared() {
    static auto* notifier = new DividerHoldNotifier;  // lives as long as the process
    return *notifier;
}

void DividerHoldNotifier::post(const QString& name, QWidget* window) {
    if (window) emit posted(name, window);
}

}  // namespace klavora::editor
