#pragma once
// The one error of a composition build: the timeline itself cannot be composed.

#include <stdexcept>
#include <string>

namespace klavora::editor {

class UncomposableTimeline : public std::runtime_error {
public:
    explicit UncomposableTimeline(std::string reason);
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

}  // namespace klavora::editor
