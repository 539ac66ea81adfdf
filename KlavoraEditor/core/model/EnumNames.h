#pragma once
// Looking an enumeration case up by its stored string.

#include <array>
#include <optional>
#include <string_view>

namespace klavora::editor {

template <class E, std::size_t N, class NameOf>
std::optional<E> enumFromString(const std::array<E, N>& cases, NameOf nameOf, std::string_view text) {
    for (E value : cases) {
        if (nameOf(value) == text) return value;
    }
    return std::nullopt;
}

} // namespace klavora::editor
