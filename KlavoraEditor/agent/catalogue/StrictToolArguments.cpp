#include "KlavoraEditor/agent/catalogue/StrictToolArguments.h"

#include <charconv>
#include <cmath>

namespace klavora::editor {

namespace strict_detail {

void mismatch(const StrictPath& path, const std::string& typeName) {
    throw StrictDecodingError({StrictDecodingFailure::Kind::typeMismatch, path, typeName, {}, {}});
}

void corrupted(const StrictPath& path, const std::string& description) {
    throw StrictDecodingError({StrictDecodingFailure::Kind::dataCorrupted, path, {}, {}, description});
}

std::string numberText(const nlohmann::json& value) {
    if (value.is_number_float()) return klavora::editor::numberText(value.get<double>());
    return value.dump();
}

}  // namespace strict_detail

std::string codingPathLabel(const StrictPath& path, std::string_view label) {
    std::string out(label);
    for (const auto& step : path) {
        if (step.index)
            out += "[" + std::to_string(*step.index) + "]";
        else
            out += "." + step.key;
    }
    return out;
}

std::string decodingFailureMessage(const StrictDecodingFailure& failure, std::string_view label) {
    const std::string path = codingPathLabel(failure.path, label);
    switch (failure.kind) {
    case StrictDecodingFailure::Kind::typeMismatch:
        return path + " takes " + failure.typeName + ", and the value sent is another type.";
    case StrictDecodingFailure::Kind::valueNotFound:
        return path + " is null; it takes " + failure.typeName + ".";
    case StrictDecodingFailure::Kind::keyNotFound:
        return path + " is missing '" + failure.missingKey + "', which is required.";
    case StrictDecodingFailure::Kind::dataCorrupted:
        return path + ": " + failure.description;
    }
    return std::string(label) + ": " + failure.description;
}

std::optional<std::string> nonFiniteNumberPath(const nlohmann::json& value, const std::string& path) {
    if (value.is_number_float()) {
        if (!std::isfinite(value.get<double>())) return path;
        return std::nullopt;
    }
    if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto found = nonFiniteNumberPath(value[i], path + "[" + std::to_string(i) + "]")) return found;
        return std::nullopt;
    }
    if (value.is_object()) {
        for (const auto& [key, member] : value.items())
            if (auto found = nonFiniteNumberPath(member, path + "." + key)) return found;
    }
    return std::nullopt;
}

void checkStrictArguments(const ToolArgs& args, const std::set<std::string>& keys, const std::string& label) {
    rejectUnknownToolArguments(args, keys, label);
    if (auto path = nonFiniteNumberPath(args, label))
        throw ToolRefusal(*path + " is not a finite number.", RefusalKind::invalidValue);
    try {
        (void)args.dump();
    } catch (const nlohmann::json::exception& error) {
        throw ToolRefusal(label + ": the arguments could not be read back as JSON (" + error.what() + ").",
                          RefusalKind::invalidValue);
    }
}

void rejectUnknownRowArguments(std::string_view key, const ToolArgs& args, std::optional<std::string_view> label,
                               const std::set<std::string>& rowKeys) {
    if (!args.is_object()) return;
    auto it = args.find(std::string(key));
    if (it == args.end() || !it->is_array()) return;
    const std::string name(label ? *label : key);
    for (std::size_t i = 0; i < it->size(); ++i) {
        const auto& element = (*it)[i];
        if (!element.is_object()) continue;
        rejectUnknownToolArguments(element, rowKeys, name + "[" + std::to_string(i) + "]");
    }
}

void checkTransformRange(std::string_view label,
                         const std::vector<std::pair<std::string, std::optional<double>>>& values) {
    for (const auto& [name, value] : values) {
        if (!value || !(std::fabs(*value) > 100.0)) continue;
        throw ToolRefusal(std::string(label) + "." + name + " is " + numberText(*value) + "; it takes " +
                          numberText(-100.0) + " to " + numberText(100.0) + ".");
    }
}

std::string numberText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    char buffer[64];
    const double magnitude = std::fabs(value);
    const bool fixed = magnitude >= 1e-4 && magnitude < 1e16;
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                fixed ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    if (fixed && text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace klavora::editor
