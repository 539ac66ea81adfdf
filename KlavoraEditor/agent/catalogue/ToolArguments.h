#pragma once
// The shared readers with which tool bodies, the router and the strict decoding take values out of
// a call's argument map, so that every tool answers a bad argument with the same words. A boolean
// is never a number and a number never a boolean. Refusals are ToolRefusal values of kind
// invalidValue, except the unknown-key refusal (unknownField).

#include "KlavoraEditor/agent/catalogue/ToolReply.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::editor {

using ToolArgs = nlohmann::json;  // a JSON object: text keys to JSON values

// ---- Value classifiers ----
bool isToolBooleanValue(const nlohmann::json& value);
// Integers and reals (infinities and NaN included); none for booleans and everything else.
std::optional<double> toolNumberValue(const nlohmann::json& value);
// Integers, and reals that are finite, whole and within the signed 64-bit range.
std::optional<std::int64_t> toolWholeNumberValue(const nlohmann::json& value);

// ---- Readers (the label names the argument in messages; the key when none is given) ----
// A string, the empty one included; "<key> is required." otherwise.
std::string toolArgumentString(std::string_view key, const ToolArgs& args);
// A non-empty string; never refuses.
std::optional<std::string> toolArgumentOptionalString(std::string_view key, const ToolArgs& args);
// An array of strings; empty when absent; "<name> takes an array of strings." otherwise.
std::vector<std::string> toolArgumentStringArray(std::string_view key, const ToolArgs& args,
                                                 std::optional<std::string_view> label = std::nullopt);
// A JSON boolean or the exact texts "true" and "false"; never refuses.
std::optional<bool> toolArgumentOptionalBool(std::string_view key, const ToolArgs& args);
// A whole number; "<name> takes a whole number." for every other present value, null included.
std::optional<std::int64_t> toolArgumentInt(std::string_view key, const ToolArgs& args,
                                            std::optional<std::string_view> label = std::nullopt);
// As toolArgumentInt, except that a finite whole real beyond the 64-bit range gives nothing.
std::optional<std::int64_t> toolArgumentOptionalInt(std::string_view key, const ToolArgs& args,
                                                    std::optional<std::string_view> label = std::nullopt);
// "<key> is required." when absent (always the key), else as toolArgumentInt.
std::int64_t toolArgumentRequiredInt(std::string_view key, const ToolArgs& args,
                                     std::optional<std::string_view> label = std::nullopt);
// A whole number or nothing; never refuses.
std::optional<std::int64_t> toolArgumentLenientInt(std::string_view key, const ToolArgs& args);
// A number, or a string that reads whole as a C floating-point literal; never refuses.
std::optional<double> toolArgumentOptionalNumber(std::string_view key, const ToolArgs& args);
// A finite toolArgumentOptionalNumber; "<name> takes a finite number." otherwise.
std::optional<double> toolArgumentFiniteNumber(std::string_view key, const ToolArgs& args,
                                               std::optional<std::string_view> label = std::nullopt);

struct ToolColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const ToolColor&) const = default;
};
// RGB, RRGGBB or RRGGBBAA hex digits after an optional "#", trimmed; none otherwise.
std::optional<ToolColor> hexColorComponents(std::string_view text);
std::optional<ToolColor> toolArgumentHexColor(const std::optional<std::string>& text, std::string_view label);

enum class ToolTextAlignment { left, center, right };
std::optional<ToolTextAlignment> toolArgumentAlignment(const std::optional<std::string>& text, std::string_view label);

// Refuses every key outside `allowed` and `alsoAccepted` in one sentence:
// "<context> does not take 'a', 'b'. It takes: x, y." (both lists sorted; "none" when nothing is allowed).
void rejectUnknownToolArguments(const ToolArgs& args, const std::set<std::string>& allowed, std::string_view context,
                                const std::set<std::string>& alsoAccepted = {});

// "is <index>, and the tracks run 0 to <count - 1>" or "is <index>, and the timeline has no tracks yet".
std::string trackIndexRangeMessage(std::int64_t index, std::int64_t trackCount);
// NaN and values at or below low give low, at or above high give high, others round half away from zero.
std::int64_t clampedRoundedInt(std::int64_t low, std::int64_t high, double value);

}  // namespace klavora::editor
