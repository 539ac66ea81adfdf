#include "platform/keychain/keychain.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace platform::keychain {

namespace {

// A session bus to ask: the address in the environment, or the per-user socket of systemd sessions.
bool session_bus_present() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    return runtime != nullptr && *runtime != '\0' && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

}  // namespace

std::unique_ptr<SecretStore> open_default(const std::filesystem::path& fallback_folder) {
    if (session_bus_present()) {
        try {
            return open_secret_service();
        } catch (const StoreError&) {
            // No service on this bus: the file store keeps the secrets instead.
        }
    }
    return open_file_store(fallback_folder);
}

}  // namespace platform::keychain
