#include "KlavoraEditor/engine/delivery/DeliveryFileStem.h"

#include <algorithm>

namespace klavora::editor {

namespace {

std::string stemOf(const std::string& text) {
    constexpr const char* kSpace = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string::npos) return {};
    std::string stem = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
    std::replace_if(stem.begin(), stem.end(), [](char c) { return c == '/' || c == ':'; }, '-');
    return stem;
}

}  // namespace

std::string deliveryFileStem(const std::string& name, const std::string& fallback) {
    if (auto stem = stemOf(name); !stem.empty()) return stem;
    if (auto stem = stemOf(fallback); !stem.empty()) return stem;
    return "Untitled";
}

}  // namespace klavora::editor
