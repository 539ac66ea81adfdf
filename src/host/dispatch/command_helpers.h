#pragma once
// Small helpers shared by the modules that register commands.

#include "src/host/dispatch/command.h"

#include <optional>
#include <string>

namespace klavora::dispatch {

// The failure prefix of commands whose body is one database step on the blocking pool.
inline constexpr const char* kDbTaskJoin = "db task join: ";

template <class T>
Json opt_json(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// A database step: the arguments are decoded on the worker, the step runs on the blocking pool.
template <class Decode>
void db_command(CommandTable& t, std::string name, Decode decode) {
    t.add_task_pool(std::move(name), kDbTaskJoin, [decode](Call& c) -> PoolJob { return decode(c); });
}

}  // namespace klavora::dispatch
