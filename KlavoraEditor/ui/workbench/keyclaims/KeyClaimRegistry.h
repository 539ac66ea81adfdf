#pragma once
// Which of the project window's shortcut keys the focused controls want for themselves. A control
// (the claimant) records its claimed keys in the registry of its window's controller (the host);
// the window stands aside for a claimed key so that it reaches the focused control, and disables
// menu items whose key equivalent is claimed. The registry never chooses between claimants.
// Main thread only.

#include <QPoint>
#include <QPointer>
#include <QString>

#include <map>
#include <optional>
#include <set>

class QObject;
class QWidget;

namespace klavora::editor {

enum class ClaimableKey { leftArrow, rightArrow, upArrow, downArrow, deleteBackward, deleteForward, leftBracket, rightBracket };

// The claimable key of a key press (a Qt key and its modifiers); none with Command (Control on
// this system), and no bracket with Shift, Control (Meta) or Option (Alt).
std::optional<ClaimableKey> claimableKeyForKey(int qtKey, Qt::KeyboardModifiers modifiers);
// The claimable key of a menu item's key equivalent (the function-key characters of the arrows and
// forward delete, backspace or delete, "[" and "]"), by the same modifier rule.
std::optional<ClaimableKey> claimableKeyForKeyEquivalent(const QString& keyEquivalent, Qt::KeyboardModifiers modifiers);

// What the registry asks of a claimant; claimants are QObjects (usually the control's widget).
class KeyClaimant {
public:
    virtual ~KeyClaimant() = default;
    // Whether a point in window coordinates lies inside the claimant's visible part.
    virtual bool coversWindowPoint(QPoint windowPoint) const = 0;
    // A click inside: keep only the keys claimed whatever way focus came.
    virtual void dropKeyboardKeys() = 0;
    // The claim ended (a click elsewhere, the window stopped being active).
    virtual void releaseClaim() = 0;
};

class KeyClaimRegistry {
public:
    // Stores the claimant's keys; an empty set removes its entry. `claimant` must be a KeyClaimant.
    void setClaim(const std::set<ClaimableKey>& keys, QObject* claimant);
    // The union of the keys of the claimants that still exist.
    std::set<ClaimableKey> claimedKeys() const;
    bool isClaimed(ClaimableKey key) const { return claimedKeys().count(key) > 0; }
    // A left mouse-down at a window point (none: the click belongs to another window): claimants
    // that cover it only drop their keyboard keys; every other one is removed and released.
    void pointerDown(std::optional<QPoint> windowPoint);
    // Empties the registry and releases every claimant that still exists.
    void releaseAll();
    std::size_t entryCount() const { return entries_.size(); }

private:
    struct Entry {
        QPointer<QObject> claimant;
        std::set<ClaimableKey> keys;
    };
    std::map<const QObject*, Entry> entries_;
};

// A window controller offering a key-claim registry to the controls of its window.
class KeyClaimHost {
public:
    virtual ~KeyClaimHost() = default;
    virtual KeyClaimRegistry& keyClaims() = 0;

    // The host of the top-level window of `widget`, or null.
    static KeyClaimHost* forWindow(const QWidget* widget);
    static void attach(const QWidget* window, KeyClaimHost* host);
    static void detach(const QWidget* window, const KeyClaimHost* host);
};

// A focused control that decides itself whether it takes keys pressed without modifiers.
class ClaimsBareKeys {
public:
    virtual ~ClaimsBareKeys() = default;
    virtual bool claimsBareKeys() const = 0;
};

}  // namespace klavora::editor
