#include "KlavoraEditor/core/foundation/JsonNumberRounding.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace klavora::editor {

double roundDecimal(double value, std::int16_t scale) {
    if (!std::isfinite(value) || value == 0) return value == 0 ? 0.0 : value;
    // Round the decimal the value prints as, not its binary expansion, so 2.675 becomes 2.68.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    auto ePos = text.find('e');
    std::string digits;
    for (std::size_t i = 0; i < ePos; ++i)
        if (text[i] != '.') digits.push_back(text[i]);
    long pointPos = std::strtol(text.c_str() + ePos + 1, nullptr, 10) + 1;
    long keep = pointPos + scale;
    if (keep >= static_cast<long>(digits.size())) return value;
    if (keep < 0) return 0.0;
    bool up = digits[static_cast<std::size_t>(keep)] >= '5';
    digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        long i = keep - 1;
        while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
        if (i < 0) {
            digits.insert(digits.begin(), '1');
            ++pointPos;
            ++keep;
        } else {
            ++digits[static_cast<std::size_t>(i)];
        }
    }
    if (digits.empty()) return 0.0;
    std::string rebuilt = digits + "e" + std::to_string(pointPos - keep);
    double magnitude = std::strtod(rebuilt.c_str(), nullptr);
    if (magnitude == 0) return 0.0;
    return value < 0 ? -magnitude : magnitude;
}

nlohmann::json jsonValueFromFoundation(const nlohmann::json& value, std::int16_t scale) {
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [key, element] : value.items()) out[key] = jsonValueFromFoundation(element, scale);
        return out;
    }
    case nlohmann::json::value_t::array: {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& element : value) out.push_back(jsonValueFromFoundation(element, scale));
        return out;
    }
    case nlohmann::json::value_t::number_float: {
        double d = value.get<double>();
        if (!std::isfinite(d)) return nullptr;
        return roundDecimal(d, scale);
    }
    default:
        return value;
    }
}

}  // namespace klavora::editor
