#include "platform/foundation/undo_manager.h"

#include <stdexcept>
#include <variant>

namespace platform::foundation {

struct UndoManager::Group {
    struct Item {
        const void* target = nullptr;
        Action action;
    };
    std::string actionName;
    std::vector<std::variant<Item, std::unique_ptr<Group>>> entries;

    bool empty() const { return entries.empty(); }

    void perform() {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (auto* item = std::get_if<Item>(&*it)) {
                item->action();
            } else {
                std::get<std::unique_ptr<Group>>(*it)->perform();
            }
        }
    }

    void removeTarget(const void* target) {
        std::erase_if(entries, [target](auto& entry) {
            if (auto* item = std::get_if<Item>(&entry)) return item->target == target;
            auto& nested = std::get<std::unique_ptr<Group>>(entry);
            nested->removeTarget(target);
            return nested->empty();
        });
    }
};

UndoManager::UndoManager() = default;
UndoManager::~UndoManager() = default;

void UndoManager::notify(Event event) {
    // Observers may add or remove observers while being told.
    auto snapshot = observers_;
    for (auto& [token, observer] : snapshot) observer(event);
}

void UndoManager::registerUndo(const void* target, Action action) {
    if (!isUndoRegistrationEnabled() || !action) return;
    if (mode_ == Mode::idle) redoStack_.clear();
    const bool standalone = openGroups_.empty();
    if (standalone) beginUndoGrouping();
    openGroups_.back()->entries.emplace_back(Group::Item{target, std::move(action)});
    if (standalone) endUndoGrouping();
}

void UndoManager::beginUndoGrouping() {
    openGroups_.push_back(std::make_unique<Group>());
    notify(Event::didOpenGroup);
}

void UndoManager::endUndoGrouping() {
    if (openGroups_.empty()) throw std::logic_error("endUndoGrouping without a matching beginUndoGrouping");
    // While an undo or redo runs, its own collecting group stays open underneath the caller's groups.
    if (mode_ != Mode::idle && openGroups_.size() == 1) {
        throw std::logic_error("endUndoGrouping without a matching beginUndoGrouping");
    }
    closeGroup();
    notify(Event::didCloseGroup);
}

void UndoManager::closeGroup() {
    std::unique_ptr<Group> group = std::move(openGroups_.back());
    openGroups_.pop_back();
    if (group->empty()) return;
    if (!openGroups_.empty()) {
        openGroups_.back()->entries.emplace_back(std::move(group));
        return;
    }
    undoStack_.push_back(std::move(group));
}

int UndoManager::groupingLevel() const {
    int level = static_cast<int>(openGroups_.size());
    return mode_ == Mode::idle ? level : level - 1;
}

void UndoManager::disableUndoRegistration() { ++disabledCount_; }

void UndoManager::enableUndoRegistration() {
    if (disabledCount_ == 0) throw std::logic_error("enableUndoRegistration without a matching disable");
    --disabledCount_;
}

UndoManager::Group* UndoManager::namingTarget() const {
    if (!openGroups_.empty()) return openGroups_.front().get();
    if (!undoStack_.empty()) return undoStack_.back().get();
    return nullptr;
}

void UndoManager::setActionName(const std::string& name) {
    if (Group* group = namingTarget()) group->actionName = name;
}

std::string UndoManager::undoActionName() const { return undoStack_.empty() ? "" : undoStack_.back()->actionName; }
std::string UndoManager::redoActionName() const { return redoStack_.empty() ? "" : redoStack_.back()->actionName; }
bool UndoManager::canUndo() const { return !undoStack_.empty(); }
bool UndoManager::canRedo() const { return !redoStack_.empty(); }
std::size_t UndoManager::undoCount() const { return undoStack_.size(); }
std::size_t UndoManager::redoCount() const { return redoStack_.size(); }

void UndoManager::run(std::vector<std::unique_ptr<Group>>& from, std::vector<std::unique_ptr<Group>>& to, Mode mode,
                      Event before, Event after) {
    if (mode_ != Mode::idle) throw std::logic_error("undo or redo while another undo or redo is running");
    if (!openGroups_.empty()) throw std::logic_error("undo or redo while an undo group is open");
    if (from.empty()) return;
    notify(before);
    std::unique_ptr<Group> step = std::move(from.back());
    from.pop_back();
    mode_ = mode;
    auto collecting = std::make_unique<Group>();
    collecting->actionName = step->actionName;
    openGroups_.push_back(std::move(collecting));
    try {
        step->perform();
    } catch (...) {
        openGroups_.clear();
        mode_ = Mode::idle;
        throw;
    }
    std::unique_ptr<Group> inverse = std::move(openGroups_.front());
    openGroups_.clear();
    mode_ = Mode::idle;
    if (!inverse->empty()) to.push_back(std::move(inverse));
    notify(after);
}

void UndoManager::undo() { run(undoStack_, redoStack_, Mode::undoing, Event::willUndo, Event::didUndo); }
void UndoManager::redo() { run(redoStack_, undoStack_, Mode::redoing, Event::willRedo, Event::didRedo); }

void UndoManager::undoNestedGroup() {
    if (openGroups_.empty() || mode_ != Mode::idle) {
        undo();
        return;
    }
    auto& entries = openGroups_.back()->entries;
    if (entries.empty()) return;
    auto entry = std::move(entries.back());
    entries.pop_back();
    notify(Event::willUndo);
    disableUndoRegistration();
    try {
        if (auto* item = std::get_if<Group::Item>(&entry))
            item->action();
        else
            std::get<std::unique_ptr<Group>>(entry)->perform();
    } catch (...) {
        enableUndoRegistration();
        throw;
    }
    enableUndoRegistration();
    notify(Event::didUndo);
}

void UndoManager::removeAllActions() {
    undoStack_.clear();
    redoStack_.clear();
}

void UndoManager::removeAllActions(const void* target) {
    for (auto* stack : {&undoStack_, &redoStack_}) {
        for (auto& group : *stack) group->removeTarget(target);
        std::erase_if(*stack, [](const auto& group) { return group->empty(); });
    }
}

int UndoManager::addObserver(Observer observer) {
    int token = nextObserverToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void UndoManager::removeObserver(int token) { observers_.erase(token); }

} // namespace platform::foundation
