#include "KlavoraEditor/engine/session/ObservationRegistry.h"

#include <vector>

namespace klavora::editor {

int ObservationRegistry::addObserver(Observer observer) {
    const int token = nextToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void ObservationRegistry::removeObserver(int token) { observers_.erase(token); }

void ObservationRegistry::notify(std::string_view property, Phase phase) {
    // Observers may add or remove observers while they are told.
    std::vector<Observer> current;
    current.reserve(observers_.size());
    for (const auto& [token, observer] : observers_) current.push_back(observer);
    for (const auto& observer : current) observer(property, phase);
}

} // namespace klavora::editor
