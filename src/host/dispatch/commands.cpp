#include "src/host/dispatch/commands.h"

#include "src/host/dispatch/update_check.h"
#include "src/base/error/error.h"

#include <cstdlib>

namespace klavora::dispatch {
namespace {

void add_app_commands(CommandTable& t) {
    t.add_inline("app_version", [](Call&) -> Json { return KLAVORA_VERSION; });
    t.add_inline("take_pending_app_update_check", [](Call&) -> Json {
        auto pending = update_check::take_pending();
        return pending ? Json(*pending) : Json();
    });
    t.add_inline("acknowledge_app_update_check", [](Call& c) -> Json {
        update_check::acknowledge(c.arg<std::uint64_t>("generation"));
        return nullptr;
    });
}

void add_cli_key_commands(CommandTable& t) {
    // Read afresh on every call so a change of the environment is seen at once.
    t.add_inline("klavora_cli_mint_disabled", [](Call&) -> Json {
        const char* value = std::getenv("KLAVORA_DISABLE_MCP_KEY_MINT");
        return value != nullptr && *value != '\0' && std::string_view(value) != "0";
    });
}

void add_desktop_commands(CommandTable& t) {
    t.add_inline("desktop_auth_callback_url", [](Call&) -> Json {
        throw AppError::other("Loopback desktop auth callback is only available in dev builds");
    });
}

}  // namespace

void add_core_commands(CommandTable& table) {
    add_app_commands(table);
    add_cli_key_commands(table);
    add_desktop_commands(table);
}

}  // namespace klavora::dispatch
