#include "KlavoraEditor/ui/menutarget/MenuCommandTarget.h"

#include <QApplication>
#include <QWidget>

#include <unordered_map>

namespace klavora::editor {
namespace {

// Main thread only, like every widget.
std::unordered_map<const QWidget*, MenuCommandTarget*>& targets() {
    static std::unordered_map<const QWidget*, MenuCommandTarget*> map;
    return map;
}

} // namespace

MenuCommandTarget* MenuCommandTarget::forWindow(const QWidget* widget) {
    if (!widget) return nullptr;
    auto found = targets().find(widget->window());
    return found == targets().end() ? nullptr : found->second;
}

MenuCommandTarget* MenuCommandTarget::forActiveWindow() { return forWindow(QApplication::activeWindow()); }

void MenuCommandTarget::attach(const QWidget* window, MenuCommandTarget* target) {
    if (window && target) targets()[window] = target;
}

void MenuCommandTarget::detach(const QWidget* window, const MenuCommandTarget* target) {
    auto found = targets().find(window);
    if (found != targets().end() && found->second == target) targets().erase(found);
}

} // namespace klavora::editor
