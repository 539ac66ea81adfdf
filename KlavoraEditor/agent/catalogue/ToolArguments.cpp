#include "KlavoraEditor/agent/catalogue/ToolArguments.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace klavora::editor {
namespace {

const nlohmann::json* find(std::string_view key, const ToolArgs& args) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(std::string(key));
    return it == args.end() ? nullptr : &*it;
}

std::string nameOf(std::string_view key, std::optional<std::string_view> label) {
    return std::string(label ? *label : key);
}

[[noreturn]] void refuseWholeNumber(std::string_view key, std::optional<std::string_view> label) {
    throw ToolRefusal(nameOf(key, label) + " takes a whole number.", RefusalKind::invalidValue);
}

// The whole text as a C-locale floating-point literal (decimal, hexadecimal, inf, infinity, nan).
std::optional<double> parseNumberText(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, cLocale);
    if (end == text.c_str() || end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ", ";
        out += item;
    }
    return out;
}

}  // namespace

bool isToolBooleanValue(const nlohmann::json& value) { return value.is_boolean(); }

std::optional<double> toolNumberValue(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
    if (value.is_number_float()) return value.get<double>();
    return std::nullopt;
}

std::optional<std::int64_t> toolWholeNumberValue(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(number);
        return std::nullopt;
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    const auto number = toolNumberValue(value);
    if (!number || !std::isfinite(*number) || std::trunc(*number) != *number) return std::nullopt;
    if (*number < -9223372036854775808.0 || *number >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(*number);
}

std::string toolArgumentString(std::string_view key, const ToolArgs& args) {
    const auto* value = find(key, args);
    if (!value || !value->is_string()) throw ToolRefusal(std::string(key) + " is required.", RefusalKind::invalidValue);
    return value->get<std::string>();
}

std::optional<std::string> toolArgumentOptionalString(std::string_view key, const ToolArgs& args) {
    const auto* value = find(key, args);
    if (!value || !value->is_string() || value->get_ref<const std::string&>().empty()) return std::nullopt;
    return value->get<std::string>();
}

std::vector<std::string> toolArgumentStringArray(std::string_view key, const ToolArgs& args,
                                                 std::optional<std::string_view> label) {
    const auto* value = find(key, args);
    if (!value) return {};
    const auto refuse = [&] {
        return ToolRefusal(nameOf(key, label) + " takes an array of strings.", RefusalKind::invalidValue);
    };
    if (!value->is_array()) throw refuse();
    std::vector<std::string> out;
    for (const auto& element : *value) {
        if (!element.is_string()) throw refuse();
        out.push_back(element.get<std::string>());
    }
    return out;
}

std::optional<bool> toolArgumentOptionalBool(std::string_view key, const ToolArgs& args) {
    const auto* value = find(key, args);
    if (!value) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_string()) {
        if (*value == "true") return true;
        if (*value == "false") return false;
    }
    return std::nullopt;
}

std::optional<std::int64_t> toolArgumentInt(std::string_view key, const ToolArgs& args,
                                            std::optional<std::string_view> label) {
    const auto* value = find(key, args);
    if (!value) return std::nullopt;
    if (auto number = toolWholeNumberValue(*value)) return number;
    refuseWholeNumber(key, label);
}

std::optional<std::int64_t> toolArgumentOptionalInt(std::string_view key, const ToolArgs& args,
                                                    std::optional<std::string_view> label) {
    const auto* value = find(key, args);
    if (!value) return std::nullopt;
    if (auto number = toolWholeNumberValue(*value)) return number;
    const auto real = toolNumberValue(*value);
    if (real && std::isfinite(*real) && std::trunc(*real) == *real) return std::nullopt;  // beyond 64 bits
    refuseWholeNumber(key, label);
}

std::int64_t toolArgumentRequiredInt(std::string_view key, const ToolArgs& args, std::optional<std::string_view> label) {
    if (!find(key, args)) throw ToolRefusal(std::string(key) + " is required.", RefusalKind::invalidValue);
    return *toolArgumentInt(key, args, label);
}

std::optional<std::int64_t> toolArgumentLenientInt(std::string_view key, const ToolArgs& args) {
    const auto* value = find(key, args);
    return value ? toolWholeNumberValue(*value) : std::nullopt;
}

std::optional<double> toolArgumentOptionalNumber(std::string_view key, const ToolArgs& args) {
    const auto* value = find(key, args);
    if (!value) return std::nullopt;
    if (value->is_string()) return parseNumberText(value->get<std::string>());
    return toolNumberValue(*value);
}

std::optional<double> toolArgumentFiniteNumber(std::string_view key, const ToolArgs& args,
                                               std::optional<std::string_view> label) {
    if (!find(key, args)) return std::nullopt;
    const auto number = toolArgumentOptionalNumber(key, args);
    if (!number || !std::isfinite(*number))
        throw ToolRefusal(nameOf(key, label) + " takes a finite number.", RefusalKind::invalidValue);
    return number;
}

std::optional<ToolColor> hexColorComponents(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 3 && text.size() != 6 && text.size() != 8) return std::nullopt;
    std::vector<int> digits;
    for (char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0) return std::nullopt;
        digits.push_back(digit);
    }
    ToolColor color;
    if (digits.size() == 3) {
        color.red = digits[0] * 17 / 255.0;
        color.green = digits[1] * 17 / 255.0;
        color.blue = digits[2] * 17 / 255.0;
        return color;
    }
    const auto pair = [&](std::size_t i) { return (digits[i] * 16 + digits[i + 1]) / 255.0; };
    color.red = pair(0);
    color.green = pair(2);
    color.blue = pair(4);
    if (digits.size() == 8) color.alpha = pair(6);
    return color;
}

std::optional<ToolColor> toolArgumentHexColor(const std::optional<std::string>& text, std::string_view label) {
    if (!text) return std::nullopt;
    if (auto color = hexColorComponents(*text)) return color;
    throw ToolRefusal(std::string(label) + ": '" + *text + "' is not a hex color. Send #RRGGBB or #RRGGBBAA.",
                      RefusalKind::invalidValue);
}

std::optional<ToolTextAlignment> toolArgumentAlignment(const std::optional<std::string>& text, std::string_view label) {
    if (!text) return std::nullopt;
    if (*text == "left") return ToolTextAlignment::left;
    if (*text == "center") return ToolTextAlignment::center;
    if (*text == "right") return ToolTextAlignment::right;
    throw ToolRefusal(std::string(label) + ": alignment '" + *text + "' is not one of: left, center, right.",
                      RefusalKind::invalidValue);
}

void rejectUnknownToolArguments(const ToolArgs& args, const std::set<std::string>& allowed, std::string_view context,
                                const std::set<std::string>& alsoAccepted) {
    if (!args.is_object()) return;
    std::vector<std::string> unknown;
    for (const auto& [key, value] : args.items())
        if (!allowed.contains(key) && !alsoAccepted.contains(key)) unknown.push_back(key);
    if (unknown.empty()) return;
    std::sort(unknown.begin(), unknown.end());  // byte order is code-point order for UTF-8
    for (auto& key : unknown) key = "'" + key + "'";
    const std::vector<std::string> accepted(allowed.begin(), allowed.end());
    throw ToolRefusal(std::string(context) + " does not take " + joined(unknown) + ". It takes: " +
                          (accepted.empty() ? "none" : joined(accepted)) + ".",
                      RefusalKind::unknownField);
}

std::string trackIndexRangeMessage(std::int64_t index, std::int64_t trackCount) {
    if (trackCount < 1) return "is " + std::to_string(index) + ", and the timeline has no tracks yet";
    return "is " + std::to_string(index) + ", and the tracks run 0 to " + std::to_string(trackCount - 1);
}

std::int64_t clampedRoundedInt(std::int64_t low, std::int64_t high, double value) {
    if (std::isnan(value) || value <= static_cast<double>(low)) return low;
    if (value >= static_cast<double>(high)) return high;
    return static_cast<std::int64_t>(std::round(value));
}

}  // namespace klavora::editor
