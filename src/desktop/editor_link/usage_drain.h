#pragma once
// Empties the editor usage spool on request of the user interface: validates every line, keeps
// only each event's allowed properties, renames events for product analytics and hands them back
// in batches (the rest waits in events.1.jsonl); or discards the spool and leaves the marker that
// stops the editor from writing. Every change happens under spool.lock, shared with the editor.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace klavora::editor_usage {

struct EditorUsageDrainArgs {
    std::optional<std::uint32_t> max_events;
    std::optional<bool> discard;
};

struct EditorUsageBatch {
    nlohmann::ordered_json events = nlohmann::ordered_json::array();
    bool remaining = false;
    nlohmann::ordered_json to_json() const { return {{"events", events}, {"remaining", remaining}}; }
};

std::filesystem::path spool_dir();  // <app data>/editor-runtime/usage
EditorUsageBatch drain_spool(const std::filesystem::path& folder, std::uint32_t limit, std::int64_t now_ms);
void discard_spool(const std::filesystem::path& folder);
bool is_identifier(std::string_view bytes);
// The limit a drain request asks for: 200 by default, within 1 to 500.
std::uint32_t event_limit(const std::optional<std::uint32_t>& max_events);

}  // namespace klavora::editor_usage
