#include "src/ui_commands/checkpoint_commands/checkpoint_commands.h"

#include "src/workspaces/checkpointer/restore.h"

#include <nlohmann/json.hpp>

namespace klavora::checkpoint_commands {

namespace {

nlohmann::ordered_json skipped() { return nlohmann::ordered_json{{"outcome", "skipped"}}; }

}  // namespace

nlohmann::ordered_json checkpoint_save(const GitUnavailable& git_unavailable, const std::string& workspace_path,
                               const std::string& id) {
    if (git_unavailable(workspace_path)) return skipped();
    const auto outcome = checkpointer::save(workspace_path, id, false);
    return nlohmann::ordered_json{{"outcome", checkpointer::outcome_word(outcome)}};
}

nlohmann::ordered_json restore_result_json(const checkpointer::RestoreReport& report) {
    using Kind = checkpointer::RestoreReport::Kind;
    switch (report.kind) {
    case Kind::Restored: {
        nlohmann::ordered_json out{{"outcome", "restored"}};
        if (report.text) out["keptDir"] = *report.text;
        return out;
    }
    case Kind::GitBusy: return nlohmann::ordered_json{{"outcome", "git_busy"}};
    case Kind::Skipped: return skipped();
    case Kind::RefNotFound: return nlohmann::ordered_json{{"outcome", "ref_not_found"}};
    case Kind::Failed: return nlohmann::ordered_json{{"outcome", "failed"}, {"message", report.text.value_or("")}};
    }
    return skipped();
}

nlohmann::ordered_json checkpoint_restore(const GitUnavailable& git_unavailable, const std::string& workspace_path,
                                          const std::string& id, bool preflight) {
    if (git_unavailable(workspace_path)) return skipped();
    const auto result = checkpointer::snapshot::run_restore(workspace_path, id, preflight);
    return restore_result_json(checkpointer::report(preflight ? "restore check" : "restore", id, result));
}

nlohmann::ordered_json checkpoint_fork_preflight(const GitUnavailable& git_unavailable, const std::string& workspace_path,
                                         const std::string& id) {
    if (git_unavailable(workspace_path)) return skipped();
    const auto result = checkpointer::snapshot::check_readable(workspace_path, id);
    return restore_result_json(checkpointer::report("fork preflight", id, result));
}

}  // namespace klavora::checkpoint_commands
