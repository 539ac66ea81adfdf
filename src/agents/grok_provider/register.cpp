#include "src/agents/grok_provider/register.h"

#include "src/agents/agent_binaries/resolve.h"
#include "src/agents/agent_binaries/runtime.h"
#include "src/agents/grok_provider/acp_client.h"
#include "src/agents/grok_provider/sign_in.h"
#include "src/agents/providers/login_terminal.h"
#include "src/agents/providers/register.h"
#include "src/base/error/error.h"

namespace klavora::grok_provider {

using dispatch::Call;
using dispatch::Json;
using dispatch::PoolJob;

namespace {

Links links_of(Call& c) { return {&c.app().events(), c.app().state().try_get<sidecar::ManagedSidecar>()}; }

}  // namespace

void add_commands(dispatch::CommandTable& t, const std::string& resource_dir, std::optional<agent_binaries::Sources> sources) {
    auto src = std::make_shared<const agent_binaries::Sources>(
        sources ? std::move(*sources) : agent_binaries::default_sources(db::Db(), resource_dir));
    auto grok_path = [src] { return agent_binaries::resolve_agent_binary_path(*src, "grok"); };

    t.add_task_pool("provider_open_login", "join: ", [src, grok_path](Call& c) -> PoolJob {
        auto provider = c.arg<std::string>("provider");
        if (provider != "grok") {
            return [src, provider]() -> Json {
                providers::open_login_terminal(provider, agent_binaries::resolve_agent_binary_path(*src, provider),
                                               providers::managed_prefix_of(*src));
                return nullptr;
            };
        }
        auto path = grok_path();
        if (!path) throw AppError::other("Install Grok Build before signing in.");
        return [auth = c.state<GrokAuth>("state"), links = links_of(c), path]() -> Json {
            auto command = oauth_command(*path);
            command.argv.insert(command.argv.end(), {"login", "--oauth"});
            auth->start(command, std::chrono::seconds(300), links);
            return nullptr;
        };
    });
    t.add_task_pool("provider_grok_cancel_login", "Grok sign-in cancellation: ", [](Call& c) -> PoolJob {
        return [auth = c.state<GrokAuth>("state")]() -> Json {
            auth->cancel();
            return nullptr;
        };
    });
    t.add_task_pool("provider_grok_logout", "Grok sign-out: ", [grok_path](Call& c) -> PoolJob {
        return [auth = c.state<GrokAuth>("state"), links = links_of(c), path = grok_path()]() -> Json {
            auth->logout(path, links);
            return nullptr;
        };
    });
    t.add_task_pool("provider_grok_usage", "Grok usage: ", [grok_path](Call& c) -> PoolJob {
        auto path = grok_path();
        if (!path) throw AppError::other("Sign in with Grok to view subscription usage.");
        return [auth = c.state<GrokAuth>("state"), path]() -> Json { return Json(auth->usage(*path)); };
    });
    t.add_task_pool("provider_grok_status", "Grok status: ", [grok_path](Call& c) -> PoolJob {
        return [auth = c.state<GrokAuth>("state"), path = grok_path()]() -> Json { return Json(auth->status(path)); };
    });
}

}  // namespace klavora::grok_provider
