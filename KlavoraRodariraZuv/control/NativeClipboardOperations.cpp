// The clipboard operations of the helper, over the automation kit's clipboard service: status,
// read, write, clear, save slots, restore, and a paste of any payload through a temporary write
// inside the paste transaction gate.

#include "GlimmetAutomationKit/clipboard/ClipboardPasteTransactionGate.h"
#include "GlimmetAutomationKit/clipboard/ClipboardTemporaryWrite.h"
#include "KlavoraRodariraZuv/control/NativeController.h"
#include "KlavoraRodariraZuv/native/Base64.h"
#include "platform/pasteboard/desktop/desktop_pasteboard.h"

namespace rodarira {
namespace {

using glimmet::ClipboardPayloadBuilder::base64Request;
using glimmet::ClipboardPayloadBuilder::textRequest;

Json readResult(const glimmet::ClipboardReadResult& r) {
    Json j = {{"utiIdentifier", r.utiIdentifier}, {"data", base64Encode(r.data)}, {"byteCount", r.data.size()}};
    if (r.textPreview) j["textPreview"] = *r.textPreview;
    return j;
}

Json outcomeJson(const glimmet::DesktopActionOutcome& outcome) {
    nlohmann::ordered_json o = outcome;
    return Json::parse(o.dump());
}

// "text", or "base64" with "uti"; "alsoText" and "allowLarge" as given.
glimmet::ClipboardWriteRequest writeRequest(const Json& args) {
    auto alsoText = NativeController::argString(args, "alsoText");
    bool allowLarge = NativeController::argBool(args, "allowLarge").value_or(false);
    auto text = NativeController::argString(args, "text");
    auto base64 = NativeController::argString(args, "base64");
    if (text && base64) throw ControlError("Give the clipboard either text or base64 data, not both.");
    if (text) return textRequest(*text, alsoText, allowLarge);
    if (!base64) throw ControlError("Give the clipboard text or base64 data.");
    return base64Request(*base64, NativeController::required(args, "uti"), alsoText, allowLarge);
}

}  // namespace

glimmet::ClipboardService& NativeController::clipboardService() {
    if (!clipboardService_) {
        if (!env_.desktop.clipboard) throw ControlError("The clipboard is not available on this system.");
        pasteboards_ = std::make_unique<platform::pasteboard::DesktopClipboardPasteboards>(*env_.desktop.clipboard);
        clipboardService_ = std::make_unique<glimmet::ClipboardService>(*pasteboards_);
    }
    return *clipboardService_;
}

runtime::Task<Json> NativeController::clipboardOperation(const std::string& op, const Json& args) {
    auto& service = clipboardService();
    // The clipboard belongs to the whole session: a change of it waits for every other desktop
    // operation (a paste in flight among them); a bad request is refused before it waits.
    std::optional<glimmet::DesktopOperationLaneCoordinator::HeldLanes> lanes;
    try {
        std::optional<glimmet::ClipboardWriteRequest> write;
        if (op == "clipboard_set") write = writeRequest(args);
        if (op == "clipboard_restore") required(args, "slot");
        if (write || op == "clipboard_clear" || op == "clipboard_restore")
            lanes.emplace(co_await takeLanes(glimmet::DesktopOperationScope::global(), glimmet::DesktopOperationAccess::Write));
        if (op == "clipboard_status") {
            nlohmann::ordered_json status = service.readAccessStatus();
            co_return Json{{"readAccess", Json::parse(status.dump())}};
        }
        if (op == "clipboard_get") {
            auto read = service.get(argString(args, "prefer"), argBool(args, "allowPrompt").value_or(false));
            co_return read ? Json{{"found", true}, {"result", readResult(*read)}} : Json{{"found", false}};
        }
        if (op == "clipboard_set") {
            auto written = service.setActionResult(*write);
            co_return Json{{"result", readResult(written.payload)}, {"outcome", outcomeJson(written.outcome)}};
        }
        if (op == "clipboard_clear") co_return Json{{"outcome", outcomeJson(service.clearActionResult().outcome)}};
        if (op == "clipboard_save") {
            service.save(required(args, "slot"), argBool(args, "allowPrompt").value_or(false));
            co_return Json{{"saved", true}};
        }
        if (op == "clipboard_restore") {
            auto restored = service.restoreActionResult(required(args, "slot"));
            co_return Json{{"result", readResult(restored.payload)}, {"outcome", outcomeJson(restored.outcome)}};
        }
    } catch (const glimmet::DesktopActionFailure& failure) {
        throw ControlError(failure.describe());
    }
    throw ControlError("Unknown operation.");
}

runtime::Task<> NativeController::pastePayload(const Json& args, const NativeAppInput::Route& route, Validate validate) {
    using Gate = glimmet::ClipboardPasteTransactionGate;
    auto request = writeRequest(args);
    auto delay = Gate::cappedRestoreDelayMilliseconds(
        static_cast<int>(std::clamp<std::int64_t>(argInt(args, "restoreDelayMs").value_or(Gate::defaultRestoreDelayMilliseconds), -1,
                                                  Gate::maximumRestoreDelayMilliseconds + 1)));
    auto& service = clipboardService();
    Gate::Options options;
    if (!env_.pasteLockPath.empty()) options.lockPath = env_.pasteLockPath;
    options.now = [this] { return Gate::Clock::time_point(std::chrono::nanoseconds(loop_.clock().monotonicNs())); };
    Gate::Entry entry(options);
    std::optional<Gate::Turn> turn;
    try {
        for (;;) {
            co_await runtime::checkCancellation();
            if (auto taken = entry.poll()) {
                turn.emplace(std::move(*taken));
                break;
            }
            co_await runtime::sleepMs(10);
        }
    } catch (const glimmet::DesktopActionFailure& failure) {
        throw ControlError(failure.describe());
    }

    // From here the prior clipboard is restored before the gate is released, whatever happens.
    std::unique_ptr<glimmet::OwnedClipboardTemporaryWriteTransaction> transaction;
    std::exception_ptr failed;
    try {
        validate();
        transaction = service.prepareTemporaryWrite();
        transaction->writeWithClaim(request);
    } catch (...) {
        failed = std::current_exception();
    }
    auto cleanup = [&]() -> std::pair<std::optional<glimmet::ClipboardTemporaryCleanupStatus>, std::optional<std::string>> {
        if (!transaction) return {std::nullopt, std::nullopt};
        try {
            return {transaction->cleanup().status, std::nullopt};
        } catch (const std::exception& e) {
            return {std::nullopt, std::string(e.what())};
        }
    };
    auto reportFailure = [&](const std::exception& error, const std::optional<glimmet::DesktopActionFailure>& reported) {
        auto [status, cleanupError] = cleanup();
        auto failure = glimmet::ClipboardTemporaryWriteFailure::make(
            error, transaction && transaction->didMutate(), status, cleanupError, reported, std::nullopt, "Clipboard paste");
        return ControlError(failure.describe());
    };
    if (failed) {
        try {
            std::rethrow_exception(failed);
        } catch (const ControlError&) {
            cleanup();
            throw;  // the target moved: reported as the act reports it
        } catch (const std::exception& e) {
            throw reportFailure(e, std::nullopt);
        }
    }

    std::exception_ptr keyFailure;
    try {
        co_await input_->key("super+v", route, validate);
    } catch (...) {
        keyFailure = std::current_exception();
    }
    if (keyFailure) {
        // A refused keystroke sent nothing, yet the payload had been written.
        auto [status, cleanupError] = cleanup();
        try {
            std::rethrow_exception(keyFailure);
        } catch (const runtime::CancellationError&) {
            throw;
        } catch (const std::exception& e) {
            auto refused = glimmet::DesktopActionFailure::preDispatchRefusal(glimmet::DesktopActionOutcome::Route::Local,
                                                                              glimmet::DesktopActionOutcome::RefusalReason::TargetUnavailable,
                                                                              e.what());
            if (auto failure = glimmet::ClipboardTemporaryWriteFailure::refusedInput(refused, transaction->didMutate(), status, cleanupError))
                throw ControlError(failure->describe());
            throw;
        }
    }
    co_await runtime::pauseMs(delay);
    // Newer contents that arrived meanwhile stay; only a failed restore makes the paste uncertain.
    auto [status, cleanupError] = cleanup();
    if (cleanupError)
        throw ControlError(glimmet::ClipboardPasteOutcomeError(glimmet::ClipboardPasteOutcomeError::Kind::Indeterminate, std::nullopt, true,
                                                               cleanupError, route.inputPID(), status)
                               .what());
}

}  // namespace rodarira
