#pragma once
// Empties a layout that is rebuilt from scratch, deleting its widgets and nested layouts.

#include <QLayout>
#include <QWidget>

namespace klavora::editor {

inline void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item->widget();
        delete item;
    }
}

}  // namespace klavora::editor
