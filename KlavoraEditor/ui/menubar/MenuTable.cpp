#include "KlavoraEditor/ui/menubar/MenuTable.h"

#include "KlavoraEditor/ui/menubar/AppMenuBar.h"
#include "KlavoraEditor/ui/menutarget/MenuCommandTarget.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>

#include <map>
#include <optional>

namespace klavora::editor::menutable {
namespace {

constexpr const char* kActionProperty = "klavoraMenuAction";
constexpr const char* kKeyProperty = "klavoraMenuKey";
constexpr const char* kModifiersProperty = "klavoraMenuModifiers";
constexpr const char* kWindowItemProperty = "klavoraWindowItem";

std::optional<int> qtKey(QChar key) {
    switch (key.unicode()) {
    case kDeleteKey: return Qt::Key_Backspace;
    case kForwardDelete: return Qt::Key_Delete;
    case kHome: return Qt::Key_Home;
    case kEnd: return Qt::Key_End;
    case kUpArrow: return Qt::Key_Up;
    case kDownArrow: return Qt::Key_Down;
    case kLeftArrow: return Qt::Key_Left;
    case kRightArrow: return Qt::Key_Right;
    case ' ': return Qt::Key_Space;
    case ',': return Qt::Key_Comma;
    case '.': return Qt::Key_Period;
    case '[': return Qt::Key_BracketLeft;
    case ']': return Qt::Key_BracketRight;
    case '=': return Qt::Key_Equal;
    case '-': return Qt::Key_Minus;
    case '/': return Qt::Key_Slash;
    default: break;
    }
    if (key >= 'a' && key <= 'z') return Qt::Key_A + (key.unicode() - 'a');
    if (key >= 'A' && key <= 'Z') return Qt::Key_A + (key.unicode() - 'A');
    if (key >= '0' && key <= '9') return Qt::Key_0 + (key.unicode() - '0');
    return std::nullopt;
}

void call(const std::function<void()>& action) {
    if (action) action();
}

// What the application and the window do for an action no window controller takes.
struct Fallback {
    std::function<void(MenuItemState&)> validate;
    std::function<void()> perform;
};

void enableWhen(MenuItemState& state, bool enabled) { state.enabled = enabled; }
bool hasActiveWindow() { return QApplication::activeWindow() != nullptr; }
void withActiveWindow(const std::function<void(QWidget&)>& work) {
    if (auto* window = QApplication::activeWindow()) work(*window);
}

const std::map<std::string, Fallback>& fallbacks() {
    static const std::map<std::string, Fallback> table{
        {"orderFrontStandardAboutPanel:",
         {[](MenuItemState&) {},
          [] {
              auto version = QCoreApplication::applicationVersion();
              QMessageBox::about(QApplication::activeWindow(), "About Klavora Editor",
                                 version.isEmpty() ? "Klavora Editor" : "Klavora Editor " + version);
          }}},
        {"showSettings:", {[](MenuItemState& s) { enableWhen(s, bool(AppMenuBar::actions().showSettings)); },
                           [] { call(AppMenuBar::actions().showSettings); }}},
        {"showKeyBindings:", {[](MenuItemState& s) { enableWhen(s, bool(AppMenuBar::actions().showKeyBindings)); },
                              [] { call(AppMenuBar::actions().showKeyBindings); }}},
        {"showAutomationSettings:",
         {[](MenuItemState& s) { enableWhen(s, bool(AppMenuBar::actions().showAutomationSettings)); },
          [] { call(AppMenuBar::actions().showAutomationSettings); }}},
        {"terminate:", {[](MenuItemState&) {},
                        [] {
                            if (AppMenuBar::actions().quit) AppMenuBar::actions().quit();
                            else QApplication::quit();
                        }}},
        // Hiding the application minimizes its windows; other applications are not ours to hide.
        {"hide:", {[](MenuItemState& s) { enableWhen(s, !editorWindows().empty()); },
                   [] {
                       for (auto* window : editorWindows())
                           if (window->isVisible()) window->showMinimized();
                   }}},
        {"unhideAllApplications:", {[](MenuItemState&) {},
                                    [] {
                                        for (auto* window : editorWindows())
                                            if (window->isMinimized()) window->showNormal();
                                    }}},
        {"hideOtherApplications:", {[](MenuItemState& s) { s.enabled = false; }, [] {}}},
        {"performClose:", {[](MenuItemState& s) { enableWhen(s, hasActiveWindow()); },
                           [] { withActiveWindow([](QWidget& window) { window.close(); }); }}},
        {"performMiniaturize:", {[](MenuItemState& s) { enableWhen(s, hasActiveWindow()); },
                                 [] { withActiveWindow([](QWidget& window) { window.showMinimized(); }); }}},
        {"performZoom:", {[](MenuItemState& s) { enableWhen(s, hasActiveWindow()); },
                          [] {
                              withActiveWindow([](QWidget& window) {
                                  if (window.isMaximized()) window.showNormal();
                                  else window.showMaximized();
                              });
                          }}},
        {"toggleFullScreen:", {[](MenuItemState& s) {
                                   auto* window = QApplication::activeWindow();
                                   s.enabled = window != nullptr;
                                   s.title = window && window->isFullScreen() ? "Exit Full Screen" : "Enter Full Screen";
                               },
                               [] {
                                   withActiveWindow([](QWidget& window) {
                                       if (window.isFullScreen()) window.showNormal();
                                       else window.showFullScreen();
                                   });
                               }}},
        {"arrangeInFront:", {[](MenuItemState& s) { enableWhen(s, !editorWindows().empty()); },
                             [] {
                                 auto* active = QApplication::activeWindow();
                                 for (auto* window : editorWindows())
                                     if (window->isVisible() && window != active) window->raise();
                                 if (active) active->raise();
                             }}},
    };
    return table;
}

MenuItemState stateOf(const QAction& action) {
    MenuItemState state;
    state.action = action.property(kActionProperty).toString().toStdString();
    state.keyEquivalent = action.property(kKeyProperty).toString();
    state.modifiers = Qt::KeyboardModifiers(action.property(kModifiersProperty).toInt());
    return state;
}

// The active window's controller first, then the fallback; false when nobody takes the action.
bool validateState(MenuItemState& state) {
    if (auto* target = MenuCommandTarget::forActiveWindow(); target && target->validateMenuItem(state)) return true;
    auto fallback = fallbacks().find(state.action);
    if (fallback == fallbacks().end()) return false;
    state.enabled = true;
    fallback->second.validate(state);
    return true;
}

void validate(QAction& action) {
    auto state = stateOf(action);
    if (!validateState(state)) state.enabled = false;
    action.setEnabled(state.enabled);
    action.setCheckable(state.checked.has_value());
    if (state.checked) action.setChecked(*state.checked);
    if (state.title) action.setText(*state.title);
}

void performState(MenuItemState state) {
    const std::string name = state.action;
    if (auto* target = MenuCommandTarget::forActiveWindow(); target && target->validateMenuItem(state)) {
        if (!state.enabled) return;
        if (target->performMenuAction(name)) return;
    }
    auto fallback = fallbacks().find(name);
    if (fallback == fallbacks().end()) return;
    MenuItemState check;
    check.action = name;
    fallback->second.validate(check);
    if (check.enabled) fallback->second.perform();
}

bool isValidated(const QAction& action) { return !action.property(kActionProperty).toString().isEmpty(); }

void fill(QMenu& menu, const std::vector<Item>& items) {
    for (const auto& entry : items) {
        if (entry.isSubmenu) {
            menu.addMenu(makeMenu(entry.title, entry.submenu, &menu));
            continue;
        }
        if (entry.action.empty()) {
            menu.addSeparator();
            continue;
        }
        auto* action = menu.addAction(entry.title);
        action->setObjectName(QString::fromStdString(entry.action));
        const QChar key(entry.key);
        const auto mask = modifiers(entry.mask);
        if (entry.key) {
            action->setShortcut(shortcutFor(key, mask));
            action->setShortcutContext(Qt::WindowShortcut);
        }
        if (entry.receiver) {
            QObject::connect(action, &QAction::triggered, action, [receiver = entry.receiver] { receiver(); });
            continue;
        }
        action->setProperty(kActionProperty, QString::fromStdString(entry.action));
        action->setProperty(kKeyProperty, entry.key ? QString(key) : QString());
        action->setProperty(kModifiersProperty, static_cast<int>(mask.toInt()));
        QObject::connect(action, &QAction::triggered, action, [action] { performState(stateOf(*action)); });
    }
}

}  // namespace

Item item(QString title, std::string action, char16_t key, unsigned mask) {
    return Item{std::move(title), std::move(action), key, mask, {}};
}

Item fixedItem(QString title, std::string action, std::function<void()> receiver, char16_t key, unsigned mask) {
    return Item{std::move(title), std::move(action), key, mask, std::move(receiver)};
}

Item separator() { return Item{}; }

Item submenu(QString title, std::vector<Item> items) {
    return Item{std::move(title), {}, 0, standard, {}, std::move(items), true};
}

Qt::KeyboardModifiers modifiers(unsigned mask) {
    Qt::KeyboardModifiers out;
    if (mask & (command | standard)) out |= Qt::ControlModifier;
    if (mask & shift) out |= Qt::ShiftModifier;
    if (mask & option) out |= Qt::AltModifier;
    if (mask & control) out |= Qt::MetaModifier;
    return out;
}

QKeySequence shortcutFor(QChar key, Qt::KeyboardModifiers modifiers) {
    auto code = qtKey(key);
    if (!code) return {};
    if (key.isLetter() && key.isUpper()) modifiers |= Qt::ShiftModifier;  // "Z" reads as Shift+Z
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(*code)));
}

QMenu* makeMenu(const QString& title, const std::vector<Item>& items, QWidget* parent) {
    auto* menu = new QMenu(title, parent);
    fill(*menu, items);
    // Each opening asks the active window what the items can do now. Once the menu closes its
    // items are enabled again so that their keys reach validation (a disabled item's key would
    // do nothing); a key runs the same validation before it performs.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
        for (auto* action : menu->actions())
            if (isValidated(*action)) validate(*action);
    });
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] {
        for (auto* action : menu->actions())
            if (isValidated(*action)) action->setEnabled(true);
    });
    return menu;
}

void perform(const std::string& action) {
    MenuItemState state;
    state.action = action;
    performState(std::move(state));
}

std::vector<QWidget*> editorWindows() {
    std::vector<QWidget*> out;
    for (auto* widget : QApplication::topLevelWidgets())
        if (widget->isWindow() && AppMenuBar::mainMenuOf(widget)) out.push_back(widget);
    return out;
}

void refreshWindowList(QMenu& menu) {
    for (auto* action : menu.actions())
        if (action->property(kWindowItemProperty).toBool()) {
            menu.removeAction(action);
            action->deleteLater();
        }
    bool first = true;
    for (auto* window : editorWindows()) {
        if (!window->isVisible()) continue;
        if (first) {
            menu.addSeparator()->setProperty(kWindowItemProperty, true);
            first = false;
        }
        auto* entry = menu.addAction(window->windowTitle().isEmpty() ? "Klavora Editor" : window->windowTitle());
        entry->setProperty(kWindowItemProperty, true);
        entry->setCheckable(true);
        entry->setChecked(window == QApplication::activeWindow());
        QPointer<QWidget> weak(window);
        QObject::connect(entry, &QAction::triggered, entry, [weak] {
            if (!weak) return;
            if (weak->isMinimized()) weak->showNormal();
            weak->raise();
            weak->activateWindow();
        });
    }
}

}  // namespace klavora::editor::menutable
