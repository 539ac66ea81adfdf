#pragma once
// Values of request lines: absent optional fields are written as null, never left out.

#include "src/agents/agent_turns/agent_turns_args.h"

#include <map>
#include <optional>
#include <string>

namespace klavora::agent_turns::line_values {

template <class T>
Json opt(const std::optional<T>& value) {
    return value ? Json(*value) : Json();
}

// Variables as an object with its keys in ascending byte order, or null.
inline Json environment(const std::optional<std::map<std::string, std::string>>& variables) {
    if (!variables) return nullptr;
    Json object = Json::object();
    for (const auto& [name, value] : *variables) object[name] = value;  // std::map: byte order
    return object;
}

}  // namespace klavora::agent_turns::line_values
