#pragma once
// What the read ops share: lenient argument readers (a wrong type counts as absent), row loops
// that skip unreadable rows, and JSON values of optional columns.

#include "src/storage/db/content.h"
#include "src/storage/sqlite/sqlite.h"
#include "src/base/text/utf8.h"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::agent_reads::args {

using Json = nlohmann::ordered_json;

// A string member trimmed of white space; absent when missing, not a string or blank.
inline std::optional<std::string> text(const Json& args, std::string_view key) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    std::string_view trimmed = utf8::trim(it->get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// A non-negative JSON integer: 0 counts as 1, above `max` as `max`, anything else as `fallback`.
inline std::uint64_t count(const Json& args, std::string_view key, std::uint64_t fallback, std::uint64_t max) {
    if (!args.is_object()) return fallback;
    auto it = args.find(key);
    if (it == args.end()) return fallback;
    std::uint64_t n = 0;
    if (it->is_number_unsigned()) n = it->get<std::uint64_t>();
    else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) n = static_cast<std::uint64_t>(it->get<std::int64_t>());
    else return fallback;
    if (n == 0) return 1;
    return n > max ? max : n;
}

// Only the JSON value true.
inline bool flag(const Json& args, std::string_view key) {
    if (!args.is_object()) return false;
    auto it = args.find(key);
    return it != args.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace klavora::agent_reads::args

namespace klavora::agent_reads {

// Rows that fail to read are skipped; a failing step ends the rows.
template <class Row>
void each_readable(sqlite::Stmt& st, Row&& row) {
    try {
        while (st.step()) {
            try {
                row(std::as_const(st));
            } catch (const sqlite::SqlError&) {
                // A row that cannot be read is left out; the others still answer.
            }
        }
    } catch (const sqlite::SqlError&) {
        // A statement that fails part-way answers with the rows read so far.
    }
}

inline nlohmann::ordered_json opt_json(const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// A REAL or INTEGER column as a number; null when NULL, not finite or not a number.
inline nlohmann::ordered_json finite_number(const sqlite::Stmt& st, int col) {
    try {
        auto value = st.opt_f64(col);
        if (value && std::isfinite(*value)) return *value;
    } catch (const sqlite::SqlError&) {
        // An unreadable value reads as null, as a NULL does.
    }
    return nullptr;
}

}  // namespace klavora::agent_reads
