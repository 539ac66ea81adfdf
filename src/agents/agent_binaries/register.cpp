#include "src/agents/agent_binaries/register.h"

#include "src/base/logging/logging.h"

#include <nlohmann/json.hpp>

#include <thread>

namespace klavora::agent_binaries {

using dispatch::Call;
using dispatch::Json;
using dispatch::PoolJob;

ProgressSink progress_to(dispatch::EventSink& events) {
    return [&events](const nlohmann::ordered_json& payload) {
        try {
            dispatch::emit(events, "agent_binary_progress", dispatch::EventTarget::all(), payload.dump());
        } catch (const std::exception& e) {
            logging::debug("klavora::agent_binaries", "emit failed", {{"error", e.what()}});
        }
    };
}

void add_commands(dispatch::CommandTable& t, const std::string& resource_dir, db::Db db, std::optional<Sources> sources,
                  Sleep sleep) {
    auto src = std::make_shared<const Sources>(sources ? std::move(*sources) : default_sources(db, resource_dir));
    if (!sleep) sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };

    t.add_task_pool("get_toolchain_state", "join: ", [src](Call&) -> PoolJob {
        return [src] { return Json(agent_binary_state(*src)); };
    });
    t.add_task_pool("get_agent_binary_state", "join: ", [src](Call&) -> PoolJob {
        return [src] { return Json(agent_binary_rows(*src)); };
    });
    t.add_task_pool("request_agent_binary_download", "join: ", [src, sleep](Call& c) -> PoolJob {
        return [src, sleep, progress = progress_to(c.app().events()), agent = c.arg<std::string>("agent")] {
            return Json(request_agent_binary_download(*src, agent, progress, sleep));
        };
    });
    t.add_task_pool("prefetch_agent_binaries_for_update", "join: ", [src, sleep](Call& c) -> PoolJob {
        return [src, sleep, progress = progress_to(c.app().events())] {
            return Json(prefetch_agent_binaries_for_update(*src, progress, sleep));
        };
    });
}

}  // namespace klavora::agent_binaries
