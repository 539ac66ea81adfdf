// The key claims of a project window's controls: the key mappings with their modifier rule, and
// how clicks and the window losing focus end claims.
#include "KlavoraEditor/ui/workbench/keyclaims/KeyClaimRegistry.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QRect>

#include <memory>

namespace klavora::editor {
namespace {

class Claimant : public QObject, public KeyClaimant {
public:
    explicit Claimant(QRect area) : area_(area) {}
    bool coversWindowPoint(QPoint point) const override { return area_.contains(point); }
    void dropKeyboardKeys() override { ++dropped; }
    void releaseClaim() override { ++released; }
    int dropped = 0;
    int released = 0;

private:
    QRect area_;
};

TEST(KeyClaimKeys, MapKeysAndKeyEquivalentsByTheModifierRule) {
    const Qt::KeyboardModifiers none;
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<ClaimableKey> expected;
    };
    const Case cases[] = {
        {Qt::Key_Left, none, ClaimableKey::leftArrow},
        {Qt::Key_Down, Qt::ShiftModifier | Qt::AltModifier, ClaimableKey::downArrow},
        {Qt::Key_Backspace, Qt::MetaModifier, ClaimableKey::deleteBackward},
        {Qt::Key_Delete, none, ClaimableKey::deleteForward},
        {Qt::Key_Right, Qt::ControlModifier, std::nullopt},  // Command never
        {Qt::Key_BracketLeft, none, ClaimableKey::leftBracket},
        {Qt::Key_BracketRight, Qt::AltModifier, std::nullopt},  // brackets only bare
        {Qt::Key_BracketLeft, Qt::KeypadModifier, ClaimableKey::leftBracket},
        {Qt::Key_A, none, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(claimableKeyForKey(c.key, c.modifiers), c.expected) << c.key;

    EXPECT_EQ(claimableKeyForKeyEquivalent(QString(QChar(0xF702)), none), ClaimableKey::leftArrow);
    EXPECT_EQ(claimableKeyForKeyEquivalent(QString(QChar(0x7F)), Qt::ShiftModifier), ClaimableKey::deleteBackward);
    EXPECT_EQ(claimableKeyForKeyEquivalent(QString(QChar(0xF728)), none), ClaimableKey::deleteForward);
    EXPECT_EQ(claimableKeyForKeyEquivalent("]", none), ClaimableKey::rightBracket);
    EXPECT_EQ(claimableKeyForKeyEquivalent("[", Qt::ShiftModifier), std::nullopt);
    EXPECT_EQ(claimableKeyForKeyEquivalent("[", Qt::ControlModifier), std::nullopt);
    EXPECT_EQ(claimableKeyForKeyEquivalent("k", none), std::nullopt);
    EXPECT_EQ(claimableKeyForKeyEquivalent("", none), std::nullopt);
}

TEST(KeyClaimRegistryTest, ClicksKeepCoveringClaimantsAndReleaseTheRest) {
    KeyClaimRegistry registry;
    Claimant slider(QRect(0, 0, 100, 20));
    Claimant curve(QRect(0, 50, 100, 100));
    auto gone = std::make_unique<Claimant>(QRect(0, 0, 10, 10));
    registry.setClaim({ClaimableKey::leftArrow, ClaimableKey::rightArrow}, &slider);
    registry.setClaim({ClaimableKey::deleteBackward}, &curve);
    registry.setClaim({ClaimableKey::upArrow}, gone.get());
    gone.reset();
    // A claimant that no longer exists claims nothing.
    EXPECT_EQ(registry.claimedKeys(),
              (std::set<ClaimableKey>{ClaimableKey::leftArrow, ClaimableKey::rightArrow, ClaimableKey::deleteBackward}));

    registry.pointerDown(QPoint(5, 5));  // inside the slider only
    EXPECT_EQ(slider.dropped, 1);
    EXPECT_EQ(slider.released, 0);
    EXPECT_EQ(curve.released, 1);
    EXPECT_EQ(registry.entryCount(), 1u);  // the curve and the gone claimant left
    EXPECT_FALSE(registry.isClaimed(ClaimableKey::deleteBackward));

    registry.pointerDown(std::nullopt);  // a click in another window releases everyone
    EXPECT_EQ(slider.released, 1);
    EXPECT_EQ(registry.entryCount(), 0u);

    registry.setClaim({ClaimableKey::leftBracket}, &slider);
    registry.setClaim({}, &curve);  // an empty claim stores nothing
    EXPECT_EQ(registry.entryCount(), 1u);
    registry.releaseAll();
    EXPECT_EQ(slider.released, 2);
    EXPECT_TRUE(registry.claimedKeys().empty());
}

}  // namespace
}  // namespace klavora::editor
