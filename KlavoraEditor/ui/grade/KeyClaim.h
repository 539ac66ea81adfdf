#pragma once
// The keys a focused grading control keeps from the window's shortcuts: some for as long as it has
// focus, more when the focus came from the keyboard (Tab). A click inside the control drops the
// keyboard part; losing focus ends the claim.

#include <QEvent>

#include <initializer_list>
#include <set>

class QFocusEvent;

namespace klavora::editor::gradeui {

class KeyClaim {
public:
    void focusIn(const QFocusEvent& event);
    void pointerPressed() { byKeyboard_ = false; }
    bool byKeyboard() const { return byKeyboard_; }
    // Accepts a shortcut override for a claimed key, so that the key reaches the control.
    bool claim(QEvent* event, const std::set<int>& whileFocused, const std::set<int>& afterKeyboardFocus) const;

    static const std::set<int>& arrows();
    static const std::set<int>& upDown();

private:
    bool byKeyboard_ = false;
};

}  // namespace klavora::editor::gradeui
