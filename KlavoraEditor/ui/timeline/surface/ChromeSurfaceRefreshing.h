#pragma once
// The one way the window chrome reaches timeline views that paint their own backgrounds: when the
// appearance or the window's translucency changes, each re-applies its colours and repaints.

class QWidget;

namespace klavora::editor {

class ChromeSurfaceRefreshing {
public:
    virtual ~ChromeSurfaceRefreshing() = default;
    virtual void refreshChrome() = 0;
};

// Refreshes every conforming widget of the tree, a widget before its children; widgets that do
// not conform are passed over, their children still visited.
void refreshChromeTree(QWidget* root);

}  // namespace klavora::editor
