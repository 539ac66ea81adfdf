#pragma once
// One edit preview: what was asked (plan, actions digest, range, the timelines before), and its
// observed state, progress, message, warnings and captured source.

#include "KlavoraEditor/persistence/store/EditRecipePlan.h"
#include "KlavoraEditor/persistence/store/EditSourceSnapshot.h"
#include "KlavoraEditor/persistence/store/PreviewSession.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

class EditPreviewEntry {
public:
    enum class State { rendering, ready, failed, cancelled, applied };
    static const char* stateName(State state);

    std::string id;
    double createdAt = 0;  // seconds since 2001-01-01 00:00:00 UTC
    std::weak_ptr<PreviewSession> session;
    std::int64_t revision = 0;
    std::string timelineId;
    std::optional<std::filesystem::path> projectURL;
    EditRecipePlan plan;
    std::string actionsDigest;
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    std::vector<Timeline> before;
    std::filesystem::path directory;
    std::optional<EditSourceSnapshot> source;

    State state() const { return state_; }
    double progress() const { return progress_; }
    const std::optional<std::string>& message() const { return message_; }
    const std::vector<std::string>& warnings() const { return warnings_; }

    // Setters notify only real changes.
    void setState(State state);
    void setProgress(double progress);
    void setMessage(std::optional<std::string> message);
    void setWarnings(std::vector<std::string> warnings);
    // (index + fraction) / 2: the before file fills the first half, the candidate the second.
    void reportProgress(int index, double fraction);

    std::function<void()> onChange;

private:
    void changed();
    State state_ = State::rendering;
    double progress_ = 0;
    std::optional<std::string> message_;
    std::vector<std::string> warnings_;
};

}  // namespace klavora::editor
