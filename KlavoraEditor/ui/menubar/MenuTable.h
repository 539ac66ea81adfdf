#pragma once
// Menus built from tables: each item has a title, an action name, a key equivalent and a modifier
// mask as the menu tables give them, and either a fixed receiver or none (then the action goes to
// the active window's controller, with the application's and the window's own handling behind
// it). Opening a menu validates its items.

#include <QKeySequence>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace klavora::editor {

struct MenuItemState;

namespace menutable {

// `standard` is the platform's default mask, Command; Command is Ctrl here, Control is Meta and
// Option is Alt.
enum Mask : unsigned { none = 0, command = 1, shift = 2, option = 4, control = 8, standard = 16 };

inline constexpr char16_t kDeleteKey = 0x0008;
inline constexpr char16_t kForwardDelete = 0xF728;
inline constexpr char16_t kHome = 0xF729;
inline constexpr char16_t kEnd = 0xF72B;
inline constexpr char16_t kUpArrow = 0xF700;
inline constexpr char16_t kDownArrow = 0xF701;
inline constexpr char16_t kLeftArrow = 0xF702;
inline constexpr char16_t kRightArrow = 0xF703;

struct Item {
    QString title;
    std::string action;  // empty: a separator, unless this is a submenu
    char16_t key = 0;
    unsigned mask = standard;
    std::function<void()> receiver;  // fixed receiver; none: the responder chain
    std::vector<Item> submenu = {};
    bool isSubmenu = false;
};

Item item(QString title, std::string action, char16_t key = 0, unsigned mask = standard);
Item fixedItem(QString title, std::string action, std::function<void()> receiver, char16_t key = 0,
               unsigned mask = standard);
Item separator();
Item submenu(QString title, std::vector<Item> items);

Qt::KeyboardModifiers modifiers(unsigned mask);
QKeySequence shortcutFor(QChar key, Qt::KeyboardModifiers modifiers);

QMenu* makeMenu(const QString& title, const std::vector<Item>& items, QWidget* parent);

// Sends an action by name as a menu item would.
void perform(const std::string& action);

// The editor's windows: the top-level windows that carry a main menu.
std::vector<QWidget*> editorWindows();
// Lists the visible editor windows at the end of a Window menu, the active one checked.
void refreshWindowList(QMenu& menu);

}  // namespace menutable
}  // namespace klavora::editor
