#pragma once
// Short, stable numbers in tool replies: every double of a JSON tree is rounded to a number of
// decimal places (halves away from zero); integers, booleans, strings and keys pass unchanged;
// NaN and infinities become null. Write the result with CanonicalJsonWriter.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>

namespace klavora::editor {

nlohmann::json jsonValueFromFoundation(const nlohmann::json& value, std::int16_t scale);

// One double rounded to `scale` decimal places of its shortest decimal text.
double roundDecimal(double value, std::int16_t scale);

}  // namespace klavora::editor
