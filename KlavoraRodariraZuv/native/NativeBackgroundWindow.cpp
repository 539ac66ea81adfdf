#include "KlavoraRodariraZuv/native/NativeBackgroundWindow.h"

#include "KlavoraRodariraZuv/native/ControlError.h"

namespace rodarira {

void NativeBackgroundWindow::Lease::release() {
    if (released_) return;
    released_ = true;
    if (--state_->references > 0) return;
    auto it = owner_.active_.find(key_);
    if (it != owner_.active_.end() && it->second == state_) owner_.active_.erase(it);
}

runtime::Task<std::shared_ptr<NativeBackgroundWindow::Lease>> NativeBackgroundWindow::prepare(
    std::int32_t pid, std::int64_t windowID, std::optional<std::int32_t> clientPID,
    std::shared_ptr<NativeHostedWindow> hosted, std::function<void()> validate) {
    if (windowID < 0 || windowID > 0xFFFFFFFFLL) throw ControlError("The app process exited.");
    validate();
    auto generation = identity_.processStartIdentity(pid);
    if (!generation) throw ControlError("The app process exited.");
    std::int32_t client = clientPID.value_or(pid);
    std::string key = std::to_string(pid) + ":" + std::to_string(windowID);
    if (auto it = active_.find(key); it != active_.end()) {
        auto& state = it->second;
        if (state->generation == *generation && state->clientPID == client) {
            ++state->references;
            co_return std::make_shared<Lease>(*this, key, state, false);
        }
    }
    if (desktop_.windows->frontmost_pid() == std::optional(pid)) co_return nullptr;
    if (!desktop_.input->can_post() || !desktop_.input->can_post_to_window())
        throw ControlError("Background input permission is unavailable.");
    auto state = std::make_shared<State>();
    state->pid = pid;
    state->generation = *generation;
    state->windowID = windowID;
    state->clientPID = client;
    state->clientGeneration = identity_.processStartIdentity(client);
    state->hostedWindow = std::move(hosted);
    state->references = 1;
    active_[key] = state;
    auto lease = std::make_shared<Lease>(*this, key, state, false);
    try {
        co_await runtime::checkCancellation();
        validate();
    } catch (...) {
        lease->release();
        throw;
    }
    if (desktop_.windows->frontmost_pid() == std::optional(pid)) {
        lease->release();
        throw ControlError(
            "The app came to the foreground during background input setup. Observe its state before continuing.");
    }
    co_return lease;
}

}  // namespace rodarira
