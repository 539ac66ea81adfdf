#pragma once
// Row loops that tolerate bad rows: preparing and binding fail with "label: cause", a row whose
// columns cannot be read is skipped, and a failing step ends the rows.

#include "src/base/error/error.h"
#include "src/storage/sqlite/sqlite.h"

#include <mutex>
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
            }
        }
    } catch (const sqlite::SqlError&) {
    }
}

// A value set once by start-up and read by any thread.
template <class T>
class SharedSetting {
public:
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace klavora::transcript_index
