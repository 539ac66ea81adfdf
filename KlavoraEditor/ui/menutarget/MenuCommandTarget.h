#pragma once
// How the main menu reaches the key project window: the window's controller registers itself as
// the target of its top-level widget, and the menu sends actions (by selector name, such as
// "copy:") and asks for validation through this interface.

#include <QKeySequence>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace klavora::editor {

// One menu item as validation sees it; validation sets enabled, checked and title.
struct MenuItemState {
    std::string action;        // the selector name, with its colon: "copy:"
    QString keyEquivalent;     // one character, or empty
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    bool enabled = true;
    std::optional<bool> checked;  // empty: the item has no check mark
    std::optional<QString> title; // empty: the item keeps its title
};

class MenuCommandTarget {
public:
    virtual ~MenuCommandTarget() = default;
    // Runs the action; false when this target has no such action.
    virtual bool performMenuAction(std::string_view action) = 0;
    // Fills in the item's state; false when this target has no such action.
    virtual bool validateMenuItem(MenuItemState& item) = 0;

    // The target registered for the top-level window of `widget`, or null.
    static MenuCommandTarget* forWindow(const QWidget* widget);
    // The target of the application's active window, or null.
    static MenuCommandTarget* forActiveWindow();
    static void attach(const QWidget* window, MenuCommandTarget* target);
    static void detach(const QWidget* window, const MenuCommandTarget* target);
};

} // namespace klavora::editor
