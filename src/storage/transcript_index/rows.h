#pragma once
// Row loops that tolerate bad rows: preparing and binding fail with "label: cause", a row whose
// columns cannot be read is skipped, and a failing step ends the rows.

#include "src/base/error/error.h"
#include "src/storage/sqlite/sqlite.h"

#include <optional>
#include <string_view>

namespace klavora::transcript_index {

template <class Bind, class Row>
void each_readable_row(sqlite::Conn& conn, std::string_view query, std::string_view label, Bind&& bind, Row&& row) {
    std::optional<sqlite::Stmt> st;
    try {
        st.emplace(conn.prepare(query));
        bind(*st);
    } catch (const sqlite::SqlError& e) {
        throw labelled(label, e.what());
    }
    try {
        while (st->step()) {
            try {
                row(*st);
            } catch (const sqlite::SqlError&) {
                // A row that cannot be read is left out; the others still answer.
            }
        }
    } catch (const sqlite::SqlError&) {
        // A statement that fails part-way answers with the rows read so far.
    }
}

}  // namespace klavora::transcript_index
