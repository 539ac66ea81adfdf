#include "src/desktop/editor_link/commands.h"

#include "src/base/error/error.h"
#include "src/desktop/editor_link/library_reader.h"
#include "src/desktop/editor_link/managed_editor.h"
#include "src/desktop/editor_link/usage_drain.h"
#include "src/host/dispatch/events.h"
#include "src/base/runtime/runtime.h"

#include <chrono>
#include <cstdlib>
#include <future>

namespace klavora::dispatch::decode {
template <>
struct Record<editor_usage::EditorUsageDrainArgs> {
    static const RecordSchema& schema() {
        static const RecordSchema s{"EditorUsageDrainArgs",
                                    {opt_def<&editor_usage::EditorUsageDrainArgs::max_events>("maxEvents"),
                                     opt_def<&editor_usage::EditorUsageDrainArgs::discard>("discard")}};
        return s;
    }
};
}  // namespace klavora::dispatch::decode

namespace klavora::editor {
namespace {

using dispatch::Call;
using dispatch::Json;
using dispatch::PoolJob;

// Runs blocking editor work on the blocking pool and waits for it; a failure that is not an
// AppError answers the command's fixed prefix with its text.
template <class Work>
Json on_blocking_pool(Call& call, const std::string& failure_prefix, Work work) {
    auto promise = std::make_shared<std::promise<Json>>();
    auto future = promise->get_future();
    call.app().runtime().blocking([promise, work = std::move(work)]() mutable {
        try {
            promise->set_value(work());
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    try {
        return future.get();
    } catch (const AppError&) {
        throw;
    } catch (const std::exception& error) {
        throw AppError::other(failure_prefix + error.what());
    }
}

OpenedAnnouncer announcer(Call& call) {
    auto* host = &call.app();
    return [host](const std::string& trigger, const std::string& mode, bool launched) {
        try {
            nlohmann::ordered_json payload{{"trigger", trigger}, {"mode", mode}, {"launched", launched}};
            dispatch::emit(host->events(), "editor:opened", dispatch::EventTarget::window("main"), payload.dump());
        } catch (...) {
            // The editor opened; a window that is gone misses only the announcement.
        }
    };
}

std::shared_ptr<ManagedEditor> managed(Call& call) { return call.state<ManagedEditor>("editor"); }

}  // namespace

void add_commands(dispatch::CommandTable& table) {
    table.add_task("editor_status", [](Call& c) -> Json {
        auto editor = managed(c);
        return on_blocking_pool(c, "editor status task failed: ", [editor] { return Json(editor->status().to_json()); });
    });
    table.add_task("editor_hide", [](Call& c) -> Json {
        auto editor = managed(c);
        return on_blocking_pool(c, "editor control task failed: ",
                                [editor] { return Json(editor->control("editor.hide", {}).to_json()); });
    });
    table.add_task("editor_open_project", [](Call& c) -> Json {
        auto editor = managed(c);
        auto path = c.arg<std::string>("path");
        auto announce = announcer(c);
        return on_blocking_pool(c, "editor start task failed: ", [editor, path, announce] {
            return Json(editor->ensure_running("visible", path, announce).to_json());
        });
    });
    table.add_task("editor_show", [](Call& c) -> Json {
        auto editor = managed(c);
        auto show_projects = c.arg<std::optional<bool>>("showProjects");
        auto since = c.arg<std::optional<std::uint64_t>>("ifNotPresentedSince");
        auto announce = announcer(c);
        return on_blocking_pool(c, "editor start task failed: ", [editor, show_projects, since, announce] {
            if (show_projects.value_or(false))
                return Json(editor->ensure_running_for({"headless", std::nullopt, "show", true, since}, announce).to_json());
            return Json(editor->ensure_running("visible", std::nullopt, announce).to_json());
        });
    });
    table.add_task("editor_create_project", [](Call& c) -> Json {
        auto editor = managed(c);
        auto name = c.arg<std::string>("name");
        auto announce = announcer(c);
        return on_blocking_pool(c, "editor create task failed: ",
                                [editor, name, announce] { return Json(editor->create_project(name, announce).to_json()); });
    });
    table.add_task_pool("editor_shutdown", "editor shutdown task failed: ", [](Call& c) -> PoolJob {
        auto editor = managed(c);
        return [editor] { return Json(editor->shutdown().to_json()); };
    });
    table.add_task_pool("editor_capability", "", [](Call&) -> PoolJob {
        return [] { return Json(editor_capability().to_json()); };
    });
    table.add_task_pool("editor_list_projects", "editor list projects task failed: ", [](Call&) -> PoolJob {
        return [] {
            Json list = Json::array();
            const char* home = std::getenv("HOME");
            if (!home) return list;
            for (const auto& project : list_projects_in(std::filesystem::path(home) / "Documents/Klavora"))
                list.push_back(project.to_json());
            return list;
        };
    });
    table.add_task_pool("editor_project_details", "editor project details task failed: ", [](Call& c) -> PoolJob {
        auto path = c.arg<std::string>("path");
        return [path] { return Json(read_project_details(path).to_json()); };
    });
    table.add_task_pool("editor_usage_drain", "editor usage drain task failed: ", [](Call& c) -> PoolJob {
        auto args = c.arg<editor_usage::EditorUsageDrainArgs>("args");
        return [args] {
            auto folder = editor_usage::spool_dir();
            if (args.discard.value_or(false)) {
                editor_usage::discard_spool(folder);
                return Json(editor_usage::EditorUsageBatch{}.to_json());
            }
            auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
            return Json(editor_usage::drain_spool(folder, editor_usage::event_limit(args.max_events), std::max<std::int64_t>(now, 0))
                            .to_json());
        };
    });
    table.add_task_pool("creative_jobs_running", "", [](Call&) -> PoolJob {
        // No creative job runs in this build; the answer is the editor's export check.
        return [] { return Json(running_editor_has_export_in_progress()); };
    });
}

}  // namespace klavora::editor
