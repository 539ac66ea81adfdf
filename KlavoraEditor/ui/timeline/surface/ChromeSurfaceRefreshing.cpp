#include "KlavoraEditor/ui/timeline/surface/ChromeSurfaceRefreshing.h"

#include <QWidget>

namespace klavora::editor {

void refreshChromeTree(QWidget* root) {
    if (!root) return;
    if (auto* conforming = dynamic_cast<ChromeSurfaceRefreshing*>(root)) conforming->refreshChrome();
    for (QWidget* child : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) refreshChromeTree(child);
}

}  // namespace klavora::editor
