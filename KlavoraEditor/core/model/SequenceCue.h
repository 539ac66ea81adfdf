#pragma once
// A named marker at a timeline frame, and the rules a timeline's list of markers must meet.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace klavora::editor {

// A refused marker list; `what()` is the sentence shown to the user.
class CueIssue : public std::runtime_error {
public:
    explicit CueIssue(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

struct SequenceCue {
    static constexpr std::size_t kMaxMarkers = 10'000;
    static constexpr int64_t kMaxFrame = 100'000'000;
    static constexpr std::size_t kMaxNameLength = 80;

    std::string id;
    int64_t frame = 0;
    std::string name;

    bool operator==(const SequenceCue& other) const;

    // Throws CueIssue for the first rule a list breaks; changes nothing.
    static void validate(const std::vector<SequenceCue>& markers);
};

void to_json(nlohmann::json& out, const SequenceCue& cue);
void from_json(const nlohmann::json& in, SequenceCue& cue);

} // namespace klavora::editor
