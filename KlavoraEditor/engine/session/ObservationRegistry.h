#pragma once
// Per-session observation of named properties: synchronous will-change and did-change
// announcements, and an optional read tracker through which a view learns what it read.
//
// Main thread only.

#include <functional>
#include <map>
#include <string_view>

namespace klavora::editor {

class ObservationRegistry {
public:
    enum class Phase { willChange, didChange };
    using Observer = std::function<void(std::string_view property, Phase phase)>;
    using ReadTracker = std::function<void(std::string_view property)>;

    int addObserver(Observer observer);
    void removeObserver(int token);

    void willChange(std::string_view property) { notify(property, Phase::willChange); }
    void didChange(std::string_view property) { notify(property, Phase::didChange); }

    // Installed by a view while it evaluates; reads of observed properties are reported to it.
    void setReadTracker(ReadTracker tracker) { readTracker_ = std::move(tracker); }
    void trackRead(std::string_view property) const {
        if (readTracker_) readTracker_(property);
    }

private:
    void notify(std::string_view property, Phase phase);

    std::map<int, Observer> observers_;
    int nextToken_ = 1;
    ReadTracker readTracker_;
};

// Announces will-change on construction and did-change on destruction.
class ObservedMutation {
public:
    ObservedMutation(ObservationRegistry& registry, std::string_view property) : registry_(registry), property_(property) {
        registry_.willChange(property_);
    }
    ~ObservedMutation() { registry_.didChange(property_); }
    ObservedMutation(const ObservedMutation&) = delete;
    ObservedMutation& operator=(const ObservedMutation&) = delete;

private:
    ObservationRegistry& registry_;
    std::string_view property_;
};

} // namespace klavora::editor
