#pragma once
// Objects that live as long as the application and that any command, hook or event handler
// looks up by type. Each type is registered once.

#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace klavora::dispatch {

class ManagedState {
public:
    template <class T>
    void manage(std::shared_ptr<T> value) {
        insert(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
    }

    // Throws std::logic_error when the type was never registered.
    template <class T>
    std::shared_ptr<T> get() const {
        return std::static_pointer_cast<T>(find(std::type_index(typeid(T)), true));
    }

    template <class T>
    std::shared_ptr<T> try_get() const {
        return std::static_pointer_cast<T>(find(std::type_index(typeid(T)), false));
    }

    const std::vector<std::type_index>& registration_order() const { return order_; }

private:
    void insert(std::type_index type, std::shared_ptr<void> value);
    std::shared_ptr<void> find(std::type_index type, bool required) const;

    std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
    std::vector<std::type_index> order_;
};

}  // namespace klavora::dispatch
