#pragma once
// One observed session property. An assignment of an equal value stores it and announces nothing;
// a different value is announced (will-change, store, side effect, did-change). Values without
// equality, or properties declared `always`, announce every assignment. Side effects passed to
// `set` run on every assignment, between the announcements when there are any.

#include "KlavoraEditor/engine/session/ObservationRegistry.h"

#include <concepts>
#include <string_view>
#include <utility>

namespace klavora::editor {

enum class Announce { onChange, always };

template <class T>
class Observed {
public:
    Observed(ObservationRegistry& registry, std::string_view name, T initial = T{}, Announce mode = Announce::onChange)
        : registry_(registry), name_(name), value_(std::move(initial)), mode_(mode) {}
    Observed(const Observed&) = delete;
    Observed& operator=(const Observed&) = delete;

    const T& get() const {
        registry_.trackRead(name_);
        return value_;
    }
    const T& operator()() const { return get(); }
    std::string_view name() const { return name_; }

    // True when the assignment was announced.
    bool set(T value) {
        return set(std::move(value), [] {});
    }
    template <class SideEffect>
    bool set(T value, SideEffect&& sideEffect) {
        if (!differs(value)) {
            value_ = std::move(value);
            sideEffect();
            return false;
        }
        ObservedMutation mutation(registry_, name_);
        value_ = std::move(value);
        sideEffect();
        return true;
    }

    // An in-place edit: announced without comparing.
    template <class Edit>
    void edit(Edit&& change) {
        ObservedMutation mutation(registry_, name_);
        change(value_);
    }

private:
    bool differs(const T& value) const {
        if (mode_ == Announce::always) return true;
        if constexpr (std::equality_comparable<T>) {
            return !(value_ == value);
        } else {
            return true;
        }
    }

    ObservationRegistry& registry_;
    std::string_view name_;
    T value_;
    Announce mode_;
};

} // namespace klavora::editor
