#pragma once
// The settings table of chat.db: key and value texts (mostly JSON) with their defaults.

#include "src/storage/sqlite/sqlite.h"

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace klavora::settings {

struct SettingRow {
    std::string key, value, created_at, updated_at;
};

void to_json(nlohmann::ordered_json& j, const SettingRow& row);

// The default rows in seeding order (key, stored text).
const std::vector<std::pair<std::string_view, std::string_view>>& defaults();
// Keys deleted at every opening.
const std::vector<std::string_view>& retired_keys();

void seed_defaults(sqlite::Conn& conn);
std::optional<std::string> get(sqlite::Conn& conn, std::string_view key);
void set(sqlite::Conn& conn, std::string_view key, std::string_view value);
void delete_(sqlite::Conn& conn, std::string_view key);
std::map<std::string, SettingRow> list_all(sqlite::Conn& conn);

}  // namespace klavora::settings
