#include "KlavoraEditor/ui/workbench/keyclaims/KeyClaimRegistry.h"

#include <QVariant>
#include <QWidget>

#include <vector>

namespace klavora::editor {
namespace {

// Command is Qt's Control modifier, the Control key its Meta modifier, Option its Alt modifier.
std::optional<ClaimableKey> applyModifierRule(std::optional<ClaimableKey> key, Qt::KeyboardModifiers modifiers) {
    if (!key || modifiers.testFlag(Qt::ControlModifier)) return std::nullopt;
    const bool bracket = *key == ClaimableKey::leftBracket || *key == ClaimableKey::rightBracket;
    if (bracket && (modifiers & (Qt::ShiftModifier | Qt::MetaModifier | Qt::AltModifier))) return std::nullopt;
    return key;
}

// The host rides on its window as a property, so it goes with the window.
constexpr const char* kHostProperty = "klavoraKeyClaimHost";

}  // namespace

std::optional<ClaimableKey> claimableKeyForKey(int qtKey, Qt::KeyboardModifiers modifiers) {
    std::optional<ClaimableKey> key;
    switch (qtKey) {
    case Qt::Key_Left: key = ClaimableKey::leftArrow; break;
    case Qt::Key_Right: key = ClaimableKey::rightArrow; break;
    case Qt::Key_Up: key = ClaimableKey::upArrow; break;
    case Qt::Key_Down: key = ClaimableKey::downArrow; break;
    case Qt::Key_Backspace: key = ClaimableKey::deleteBackward; break;
    case Qt::Key_Delete: key = ClaimableKey::deleteForward; break;
    case Qt::Key_BracketLeft: key = ClaimableKey::leftBracket; break;
    case Qt::Key_BracketRight: key = ClaimableKey::rightBracket; break;
    default: break;
    }
    return applyModifierRule(key, modifiers);
}

std::optional<ClaimableKey> claimableKeyForKeyEquivalent(const QString& keyEquivalent, Qt::KeyboardModifiers modifiers) {
    std::optional<ClaimableKey> key;
    if (keyEquivalent.size() == 1) {
        switch (keyEquivalent.at(0).unicode()) {
        case 0xF702: key = ClaimableKey::leftArrow; break;
        case 0xF703: key = ClaimableKey::rightArrow; break;
        case 0xF700: key = ClaimableKey::upArrow; break;
        case 0xF701: key = ClaimableKey::downArrow; break;
        case 0x0008:
        case 0x007F: key = ClaimableKey::deleteBackward; break;
        case 0xF728: key = ClaimableKey::deleteForward; break;
        case '[': key = ClaimableKey::leftBracket; break;
        case ']': key = ClaimableKey::rightBracket; break;
        default: break;
        }
    }
    return applyModifierRule(key, modifiers);
}

void KeyClaimRegistry::setClaim(const std::set<ClaimableKey>& keys, QObject* claimant) {
    if (!claimant) return;
    if (keys.empty()) {
        entries_.erase(claimant);
        return;
    }
    entries_[claimant] = Entry{claimant, keys};
}

std::set<ClaimableKey> KeyClaimRegistry::claimedKeys() const {
    std::set<ClaimableKey> keys;
    for (const auto& [identity, entry] : entries_)
        if (entry.claimant) keys.insert(entry.keys.begin(), entry.keys.end());
    return keys;
}

void KeyClaimRegistry::pointerDown(std::optional<QPoint> windowPoint) {
    // A claimant's callbacks may change the registry; visit a copy.
    std::vector<std::pair<const QObject*, QPointer<QObject>>> visit;
    for (const auto& [identity, entry] : entries_) visit.emplace_back(identity, entry.claimant);
    for (const auto& [identity, object] : visit) {
        auto* claimant = object ? dynamic_cast<KeyClaimant*>(object.data()) : nullptr;
        if (!claimant) {
            entries_.erase(identity);
            continue;
        }
        if (windowPoint && claimant->coversWindowPoint(*windowPoint)) {
            claimant->dropKeyboardKeys();
            continue;
        }
        entries_.erase(identity);
        claimant->releaseClaim();
    }
}

void KeyClaimRegistry::releaseAll() {
    std::vector<QPointer<QObject>> alive;
    for (const auto& [identity, entry] : entries_)
        if (entry.claimant) alive.push_back(entry.claimant);
    entries_.clear();
    for (const auto& object : alive)
        if (auto* claimant = object ? dynamic_cast<KeyClaimant*>(object.data()) : nullptr) claimant->releaseClaim();
}

KeyClaimHost* KeyClaimHost::forWindow(const QWidget* widget) {
    if (!widget) return nullptr;
    return static_cast<KeyClaimHost*>(widget->window()->property(kHostProperty).value<void*>());
}

void KeyClaimHost::attach(const QWidget* window, KeyClaimHost* host) {
    if (window && host) const_cast<QWidget*>(window)->setProperty(kHostProperty, QVariant::fromValue<void*>(host));
}

void KeyClaimHost::detach(const QWidget* window, const KeyClaimHost* host) {
    if (window && forWindow(window) == host) const_cast<QWidget*>(window)->setProperty(kHostProperty, QVariant());
}

}  // namespace klavora::editor
