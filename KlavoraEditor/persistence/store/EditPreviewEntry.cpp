#include "KlavoraEditor/persistence/store/EditPreviewEntry.h"

namespace klavora::editor {

const char* EditPreviewEntry::stateName(State state) {
    switch (state) {
    case State::rendering: return "rendering";
    case State::ready: return "ready";
    case State::failed: return "failed";
    case State::cancelled: return "cancelled";
    case State::applied: return "applied";
    }
    return "failed";
}

void EditPreviewEntry::setState(State state) {
    if (state == state_) return;
    state_ = state;
    changed();
}

void EditPreviewEntry::setProgress(double progress) {
    if (progress == progress_) return;
    progress_ = progress;
    changed();
}

void EditPreviewEntry::setMessage(std::optional<std::string> message) {
    if (message == message_) return;
    message_ = std::move(message);
    changed();
}

void EditPreviewEntry::setWarnings(std::vector<std::string> warnings) {
    if (warnings == warnings_) return;
    warnings_ = std::move(warnings);
    changed();
}

void EditPreviewEntry::reportProgress(int index, double fraction) {
    setProgress((index + fraction) * 0.5);
}

void EditPreviewEntry::changed() {
    if (onChange) onChange();
}

}  // namespace klavora::editor
