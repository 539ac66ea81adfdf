#pragma once
// An undo manager for one document, used from one thread (the editor's main thread).
//
// Registrations collect into groups; a group is one undo step. A registration outside any explicit
// group forms a step of its own. While an undo runs, registrations build the matching redo step, and
// while a redo runs they build the next undo step. A new registration outside undo and redo clears
// the redo stack. Empty groups are dropped, so an edit is one step or none.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::foundation {

class UndoManager {
public:
    using Action = std::function<void()>;

    enum class Event { didOpenGroup, didCloseGroup, willUndo, didUndo, willRedo, didRedo };
    using Observer = std::function<void(Event)>;

    UndoManager();
    ~UndoManager();
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // `target` identifies the object the action belongs to, for removeAllActions(target); may be null.
    void registerUndo(const void* target, Action action);
    void registerUndo(Action action) { registerUndo(nullptr, std::move(action)); }

    void beginUndoGrouping();
    // Throws std::logic_error without a matching begin.
    void endUndoGrouping();
    int groupingLevel() const;

    // Counted: each disable needs one enable.
    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return disabledCount_ == 0; }

    // Names the step being built (the open group, or the step an undo or redo is building), else the
    // step on top of the undo stack.
    void setActionName(const std::string& name);
    std::string undoActionName() const;
    std::string redoActionName() const;

    bool canUndo() const;
    bool canRedo() const;
    std::size_t undoCount() const;
    std::size_t redoCount() const;

    // Runs the top step's actions in reverse order of registration. Throws std::logic_error while a
    // group is open or another undo or redo is running; an action that throws drops the step.
    void undo();
    void redo();
    // While a group is open: takes back the newest step closed inside it (its last entry) and
    // leaves no redo step; with no group open, the same as undo().
    void undoNestedGroup();
    bool isUndoing() const { return mode_ == Mode::undoing; }
    bool isRedoing() const { return mode_ == Mode::redoing; }

    void removeAllActions();
    void removeAllActions(const void* target);

    int addObserver(Observer observer);
    void removeObserver(int token);

private:
    struct Group;
    enum class Mode { idle, undoing, redoing };

    void notify(Event event);
    void closeGroup();
    void run(std::vector<std::unique_ptr<Group>>& from, std::vector<std::unique_ptr<Group>>& to, Mode mode,
             Event before, Event after);
    Group* namingTarget() const;

    std::vector<std::unique_ptr<Group>> undoStack_;
    std::vector<std::unique_ptr<Group>> redoStack_;
    std::vector<std::unique_ptr<Group>> openGroups_;  // outermost first
    int disabledCount_ = 0;
    Mode mode_ = Mode::idle;
    std::map<int, Observer> observers_;
    int nextObserverToken_ = 1;
};

} // namespace platform::foundation
