#pragma once
// Helpers the stores share: labelled statements and row gathering.

#include "src/storage/sqlite/sqlite.h"
#include "src/base/error/error.h"

#include <fmt/format.h>
#include <optional>

#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace klavora::sqlite {

// Runs `f`, turning a database failure into "label: cause".
template <class F>
decltype(auto) sql(std::string_view label, F&& f) {
    try {
        return std::forward<F>(f)();
    } catch (const SqlError& e) {
        throw labelled(label, e.what());
    }
}

// One statement with parameters, run to completion under one label; returns the changed rows.
template <class... A>
std::int64_t run(Conn& conn, std::string_view label, std::string_view text, const A&... args) {
    return sql(label, [&] { return conn.prepare(text).bind_all(args...).run(); });
}

struct Labels {
    std::string_view prepare, query, row;
};

// Prepares, binds and reads every row with `read`, each failure under its own label. A row that
// fails ends the whole list.
template <class Read, class... A>
auto collect(Conn& conn, std::string_view text, Labels labels, Read&& read, const A&... args) {
    using T = std::invoke_result_t<Read&, const Stmt&>;
    std::vector<T> out;
    Stmt stmt = sql(labels.prepare, [&] { return conn.prepare(text); });
    sql(labels.query, [&] { stmt.bind_all(args...); });
    sql(labels.row, [&] {
        while (stmt.step()) out.push_back(read(std::as_const(stmt)));
    });
    return out;
}

// The first row read with `read`, or nothing; every failure under one label.
template <class Read, class... A>
auto first(Conn& conn, std::string_view label, std::string_view text, Read&& read, const A&... args) {
    using T = std::invoke_result_t<Read&, const Stmt&>;
    return sql(label, [&]() -> std::optional<T> {
        Stmt stmt = conn.prepare(text);
        stmt.bind_all(args...);
        if (!stmt.step()) return std::nullopt;
        return read(std::as_const(stmt));
    });
}

// Reads every row with `read`, leaving out rows that cannot be read and stopping quietly at a
// failure while stepping: for repairs that must not fail on one damaged row.
template <class Read>
auto collect_skipping(Stmt& stmt, Read&& read) {
    using T = std::invoke_result_t<Read&, const Stmt&>;
    std::vector<T> out;
    try {
        while (stmt.step()) {
            try {
                out.push_back(read(std::as_const(stmt)));
            } catch (const SqlError&) {
                // A row that cannot be read is left out; the others still answer.
            }
        }
    } catch (const SqlError&) {
        // A statement that fails part-way answers with the rows read so far.
    }
    return out;
}

// The value `read` gives, or an empty one when the column cannot be read as asked.
template <class F>
auto tolerant(F&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const SqlError&) {
        return {};
    }
}

inline std::string col_text(const Stmt& s) { return s.text(0); }
inline bool col_bool(const Stmt& s) { return s.boolean(0); }

}  // namespace klavora::sqlite
