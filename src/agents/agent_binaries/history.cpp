#include "src/agents/agent_binaries/history.h"

#include "src/agents/agent_binaries/store.h"
#include "src/base/error/error.h"
#include "src/base/uuid/uuid.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace klavora::agent_binaries {

namespace {
std::string key_of(AgentProvider p, const std::string& version) { return std::string(identifier(p)) + "/" + version; }
}  // namespace

std::uint64_t now_unix_ms() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

RuntimeHistory RuntimeHistory::fresh(std::uint64_t now_ms) {
    RuntimeHistory h;
    h.created_at_unix_ms = now_ms;
    return h;
}

void RuntimeHistory::stamp(AgentProvider p, const std::string& version, std::uint64_t at_ms) {
    auto& slot = last_live_unix_ms[key_of(p, version)];
    slot = std::max(slot, at_ms);
}

std::optional<std::uint64_t> RuntimeHistory::last_live(AgentProvider p, const std::string& version) const {
    auto it = last_live_unix_ms.find(key_of(p, version));
    return it == last_live_unix_ms.end() ? std::nullopt : std::optional<std::uint64_t>(it->second);
}

std::filesystem::path runtime_history_path(const std::filesystem::path& root) { return root / ".runtime-history.json"; }

LoadedHistory load_runtime_history(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) return {HistoryLoad::Missing, {}};
    try {
        auto doc = parse_strict_json(platform::fs::read_file(path));
        if (!doc.is_object() || doc.value("schemaVersion", nlohmann::ordered_json()) != 1 ||
            !doc.contains("createdAtUnixMs") || !doc["createdAtUnixMs"].is_number_unsigned())
            return {HistoryLoad::Invalid, {}};
        RuntimeHistory h;
        h.created_at_unix_ms = doc["createdAtUnixMs"].get<std::uint64_t>();
        if (auto it = doc.find("lastLiveUnixMs"); it != doc.end()) {
            if (!it->is_object()) return {HistoryLoad::Invalid, {}};
            for (const auto& [key, value] : it->items()) {
                if (!value.is_number_unsigned()) return {HistoryLoad::Invalid, {}};
                h.last_live_unix_ms[key] = value.get<std::uint64_t>();
            }
        }
        return {HistoryLoad::Loaded, std::move(h)};
    } catch (const std::exception&) {
        return {HistoryLoad::Invalid, {}};
    }
}

void save_runtime_history(const std::filesystem::path& path, const RuntimeHistory& h) {
    nlohmann::ordered_json doc;
    doc["schemaVersion"] = 1;
    doc["createdAtUnixMs"] = h.created_at_unix_ms;
    doc["lastLiveUnixMs"] = nlohmann::ordered_json::object();
    for (const auto& [key, at] : h.last_live_unix_ms) doc["lastLiveUnixMs"][key] = at;
    try {
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
        auto temp = path.parent_path() / (".runtime-history.json.tmp-" + uuid::v4_simple());
        write_and_rename(temp, path, doc.dump(2));
    } catch (const AppError&) {
        throw;
    } catch (const std::exception& e) {
        throw AppError::io(e.what());
    }
}

std::mutex& runtime_history_lock() {
    static std::mutex lock;
    return lock;
}

std::optional<platform::fs::LockFile> acquire_runtime_history_file_lock(const std::filesystem::path& root) {
    try {
        std::filesystem::create_directories(root);
        return platform::fs::LockFile::acquire_for(root / ".runtime-history.lock", std::chrono::seconds(2));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace klavora::agent_binaries
