#pragma once
// The message an action fails with in delivery tests.

#include <exception>
#include <functional>
#include <string>

namespace klavora::editor::deliverytest {

// The `what()` of the exception the action throws; empty when it returns.
inline std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

}  // namespace klavora::editor::deliverytest
