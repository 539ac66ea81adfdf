#include "src/host/dispatch/managed_state.h"

namespace klavora::dispatch {

void ManagedState::insert(std::type_index type, std::shared_ptr<void> value) {
    // A second registration of a type is a programming error.
    if (!values_.emplace(type, std::move(value)).second)
        throw std::logic_error(std::string("state is already managed for type ") + type.name());
    order_.push_back(type);
}

std::shared_ptr<void> ManagedState::find(std::type_index type, bool required) const {
    auto it = values_.find(type);
    if (it == values_.end()) {
        if (required) throw std::logic_error(std::string("state is not managed for type ") + type.name());
        return nullptr;
    }
    return it->second;
}

}  // namespace klavora::dispatch
