#include "src/desktop/file_drag/file_drag.h"

#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/ui_commands/fs_commands/files.h"

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

KLAVORA_RECORD_SPEC(klavora::file_drag::StartFileDragArgs, "StartFileDragArgs",
                    {req<&klavora::file_drag::StartFileDragArgs::paths>("paths"),
                     opt<&klavora::file_drag::StartFileDragArgs::preview>("preview"),
                     req<&klavora::file_drag::StartFileDragArgs::drag_id>("dragId")})
KLAVORA_RECORD_SPEC(klavora::file_drag::FileDragTargetArgs, "FileDragTargetArgs",
                    {req<&klavora::file_drag::FileDragTargetArgs::drag_id>("dragId"),
                     req<&klavora::file_drag::FileDragTargetArgs::accepts>("accepts")})

namespace klavora::file_drag {
namespace {

constexpr std::string_view kLogTarget = "klavora::file_drag";

nlohmann::ordered_json coordinate(double value) { return std::isfinite(value) ? nlohmann::ordered_json(value) : nullptr; }

nlohmann::ordered_json point_json(const std::optional<PagePoint>& position) {
    if (!position) return nullptr;
    nlohmann::ordered_json point;
    point["x"] = coordinate(position->x);
    point["y"] = coordinate(position->y);
    return point;
}

void send(dispatch::EventSink& events, std::string_view name, const std::string& label, const std::string& payload) {
    try {
        dispatch::emit(events, name, dispatch::EventTarget::window(label), payload);
    } catch (const std::exception&) {
        // A lost event is not the drag's concern.
    }
}

}  // namespace

std::string moved_json(std::uint64_t drag_id, const std::optional<PagePoint>& position) {
    nlohmann::ordered_json payload;
    payload["dragId"] = drag_id;
    payload["position"] = point_json(position);
    return payload.dump();
}

std::string ended_json(std::uint64_t drag_id, bool dropped, const std::optional<PagePoint>& position) {
    nlohmann::ordered_json payload;
    payload["dragId"] = drag_id;
    payload["dropped"] = dropped;
    payload["position"] = point_json(position);
    return payload.dump();
}

std::vector<std::string> validate_paths(const std::vector<std::string>& paths) {
    if (paths.empty() || paths.size() > kMaxFiles) throw AppError::other(fmt::format("a file drag takes 1 to {} files", kMaxFiles));
    for (const auto& path : paths) {
        std::error_code ec;
        const std::filesystem::path p(path);
        if (!p.is_absolute() || !std::filesystem::is_regular_file(p, ec)) throw AppError::other(fmt::format("not a file: {}", path));
    }
    return paths;
}

std::optional<std::string> decode_preview(const std::optional<std::string>& preview) {
    if (!preview || preview->size() >= kMaxPreviewText) return std::nullopt;
    try {
        return fs_commands::decode_base64(*preview);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void OutcomeSlot::store(Outcome outcome) {
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
}

std::optional<Outcome> OutcomeSlot::take() {
    std::lock_guard lock(mutex_);
    auto outcome = std::move(outcome_);
    outcome_.reset();
    return outcome;
}

void begin_on_main_thread(DragShell& shell, DragRequest request, OutcomeSlot& slot) {
    Outcome outcome;
    try {
        outcome = shell.begin(request);
    } catch (const std::exception& e) {
        outcome = Outcome::failed(fmt::format("the drag source raised {}", e.what()));
    }
    if (outcome.kind == Outcome::Kind::Failed)
        logging::warn(kLogTarget, "file drag did not start", {{"error", outcome.error}});
    if (outcome.kind != Outcome::Kind::Started && request.ended) request.ended(false, std::nullopt);
    slot.store(std::move(outcome));
}

bool start_file_drag(DragShell& shell, dispatch::EventSink& events, const std::string& label, const StartFileDragArgs& args) {
    DragRequest request;
    request.label = label;
    request.paths = validate_paths(args.paths);
    request.preview = decode_preview(args.preview);
    request.drag_id = args.drag_id;
    request.moved = [&events, label, id = args.drag_id](const std::optional<PagePoint>& position) {
        send(events, kMovedEvent, label, moved_json(id, position));
    };
    request.ended = [&events, label, id = args.drag_id](bool dropped, const std::optional<PagePoint>& position) {
        send(events, kEndedEvent, label, ended_json(id, dropped, position));
    };
    auto slot = std::make_shared<OutcomeSlot>();
    try {
        shell.run_on_main_thread(
            [&shell, slot, request = std::move(request)]() mutable { begin_on_main_thread(shell, std::move(request), *slot); });
    } catch (const std::exception& e) {
        throw AppError::other(e.what());
    }
    auto outcome = slot->take();
    if (!outcome) return true;  // queued: not known yet
    if (outcome->kind == Outcome::Kind::Failed) throw AppError::other(outcome->error);
    return outcome->kind == Outcome::Kind::Started;
}

void set_file_drag_target(DragShell& shell, const FileDragTargetArgs& args) {
    try {
        shell.run_on_main_thread([&shell, args] { shell.set_target(args.drag_id, args.accepts); });
    } catch (const std::exception& e) {
        throw AppError::other(e.what());
    }
}

void add_commands(dispatch::CommandTable& table) {
    table.add_inline("start_file_drag", [](dispatch::Call& call) -> dispatch::Json {
        auto shell = call.state<DragShell>("file drag");
        return start_file_drag(*shell, call.app().events(), call.window(), call.arg<StartFileDragArgs>("args"));
    });
    table.add_inline("set_file_drag_target", [](dispatch::Call& call) -> dispatch::Json {
        auto shell = call.state<DragShell>("file drag");
        set_file_drag_target(*shell, call.arg<FileDragTargetArgs>("args"));
        return nullptr;
    });
}

}  // namespace klavora::file_drag
