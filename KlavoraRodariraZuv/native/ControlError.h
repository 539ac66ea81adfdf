#pragma once
// The helper's refusals: one complete sentence for the agent, returned as the reply's error text.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace rodarira {

class ControlError : public std::runtime_error {
public:
    explicit ControlError(const std::string& message) : std::runtime_error(message) {}
};

// An application refused an accessibility action with a status code.
class NativeActionResponseError : public std::runtime_error {
public:
    explicit NativeActionResponseError(std::int32_t code)
        : std::runtime_error("The app returned accessibility status " + std::to_string(code) +
                             ". Check the resulting state before retrying."),
          code(code) {}
    std::int32_t code;
};

}  // namespace rodarira
