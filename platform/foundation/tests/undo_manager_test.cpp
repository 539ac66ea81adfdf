#include "platform/foundation/undo_manager.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace platform::foundation {
namespace {

// A value edited through the undo manager: each set registers its own inverse.
struct Document {
    UndoManager& undo;
    int value = 0;

    void set(int next) {
        int previous = value;
        value = next;
        undo.registerUndo(this, [this, previous] { set(previous); });
    }
};

TEST(UndoManager, RegistrationOutsideGroupsIsOneStepEachAndUndoRedoAlternate) {
    UndoManager undo;
    Document doc{undo};
    doc.set(1);
    undo.setActionName("First");
    doc.set(2);
    undo.setActionName("Second");
    EXPECT_EQ(undo.undoCount(), 2u);
    EXPECT_EQ(undo.undoActionName(), "Second");

    undo.undo();
    EXPECT_EQ(doc.value, 1);
    EXPECT_EQ(undo.redoActionName(), "Second");  // the name travels with the step
    EXPECT_EQ(undo.undoActionName(), "First");
    undo.undo();
    EXPECT_EQ(doc.value, 0);
    EXPECT_FALSE(undo.canUndo());
    undo.redo();
    undo.redo();
    EXPECT_EQ(doc.value, 2);
    EXPECT_EQ(undo.undoActionName(), "Second");
    EXPECT_FALSE(undo.canRedo());
}

TEST(UndoManager, GroupsAndNestedGroupsUndoTogetherInReverseOrder) {
    UndoManager undo;
    std::vector<std::string> log;
    undo.beginUndoGrouping();
    undo.registerUndo([&] { log.push_back("a"); });
    undo.beginUndoGrouping();
    EXPECT_EQ(undo.groupingLevel(), 2);
    undo.registerUndo([&] { log.push_back("b"); });
    undo.registerUndo([&] { log.push_back("c"); });
    undo.setActionName("Outer");
    undo.endUndoGrouping();
    undo.registerUndo([&] { log.push_back("d"); });
    undo.endUndoGrouping();
    EXPECT_EQ(undo.undoCount(), 1u);
    EXPECT_EQ(undo.undoActionName(), "Outer");
    undo.undo();
    EXPECT_EQ(log, (std::vector<std::string>{"d", "c", "b", "a"}));
}

TEST(UndoManager, UndoNestedGroupTakesBackTheNewestInnerStepOnly) {
    UndoManager undo;
    Document doc{undo};
    undo.beginUndoGrouping();
    doc.set(1);
    undo.beginUndoGrouping();
    doc.set(2);
    doc.set(3);
    undo.endUndoGrouping();
    undo.undoNestedGroup();
    EXPECT_EQ(doc.value, 1);  // both inner steps undone, the outer one kept
    EXPECT_EQ(undo.groupingLevel(), 1);
    undo.endUndoGrouping();
    EXPECT_FALSE(undo.canRedo());
    undo.undo();
    EXPECT_EQ(doc.value, 0);

    doc.set(5);
    undo.undoNestedGroup();  // no group open: an ordinary undo
    EXPECT_EQ(doc.value, 0);
    EXPECT_TRUE(undo.canRedo());
}

TEST(UndoManager, EmptyGroupsLeaveNoStep) {
    UndoManager undo;
    undo.beginUndoGrouping();
    undo.beginUndoGrouping();
    undo.endUndoGrouping();
    undo.endUndoGrouping();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_THROW(undo.endUndoGrouping(), std::logic_error);
}

TEST(UndoManager, DisabledRegistrationIsCountedAndIgnoresActions) {
    UndoManager undo;
    Document doc{undo};
    undo.disableUndoRegistration();
    undo.disableUndoRegistration();
    doc.set(1);
    undo.enableUndoRegistration();
    EXPECT_FALSE(undo.isUndoRegistrationEnabled());
    doc.set(2);
    undo.enableUndoRegistration();
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());
    EXPECT_FALSE(undo.canUndo());
    EXPECT_THROW(undo.enableUndoRegistration(), std::logic_error);
}

TEST(UndoManager, NewEditClearsRedoButRegistrationDuringUndoDoesNot) {
    UndoManager undo;
    Document doc{undo};
    doc.set(1);
    doc.set(2);
    undo.undo();
    EXPECT_TRUE(undo.canRedo());
    undo.undo();
    EXPECT_EQ(undo.redoCount(), 2u);
    doc.set(5);
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(undo.undoCount(), 1u);
}

TEST(UndoManager, ActionNameSetDuringUndoNamesTheRedoStep) {
    UndoManager undo;
    int value = 0;
    std::function<void(int)> set = [&](int next) {
        int previous = value;
        value = next;
        undo.registerUndo([&, previous] { set(previous); });
        undo.setActionName(next > previous ? "Raise" : "Lower");
    };
    set(3);
    EXPECT_EQ(undo.undoActionName(), "Raise");
    undo.undo();
    EXPECT_EQ(undo.redoActionName(), "Lower");
}

TEST(UndoManager, ObserversHearUndoRedoAndGroupEvents) {
    UndoManager undo;
    Document doc{undo};
    std::vector<UndoManager::Event> events;
    int token = undo.addObserver([&](UndoManager::Event e) { events.push_back(e); });
    doc.set(1);
    undo.undo();
    undo.redo();
    undo.removeObserver(token);
    undo.undo();
    using E = UndoManager::Event;
    EXPECT_EQ(events, (std::vector<E>{E::didOpenGroup, E::didCloseGroup, E::willUndo, E::didUndo, E::willRedo,
                                      E::didRedo}));
}

TEST(UndoManager, RefusesUndoWhileAGroupIsOpenAndRecoversFromAThrowingAction) {
    UndoManager undo;
    Document doc{undo};
    doc.set(1);
    undo.beginUndoGrouping();
    EXPECT_THROW(undo.undo(), std::logic_error);
    undo.endUndoGrouping();

    undo.registerUndo([] { throw std::runtime_error("broken"); });
    EXPECT_THROW(undo.undo(), std::runtime_error);
    EXPECT_FALSE(undo.isUndoing());
    EXPECT_EQ(undo.groupingLevel(), 0);
    undo.undo();
    EXPECT_EQ(doc.value, 0);
}

TEST(UndoManager, RemoveAllActionsForOneTarget) {
    UndoManager undo;
    Document a{undo};
    Document b{undo};
    a.set(1);
    b.set(1);
    undo.beginUndoGrouping();
    a.set(2);
    b.set(2);
    undo.endUndoGrouping();
    undo.removeAllActions(&a);
    EXPECT_EQ(undo.undoCount(), 2u);
    undo.undo();
    undo.undo();
    EXPECT_EQ(a.value, 2);
    EXPECT_EQ(b.value, 0);
}

} // namespace
} // namespace platform::foundation
