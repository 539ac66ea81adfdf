#pragma once
// The helper's line protocol on its standard streams: what a request line is allowed to be, and the
// exact shape of reply and event lines. Kept free of the command host so that the intake can be
// fuzzed on its own.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rodarira::protocol {

inline constexpr std::size_t kMaxLineBytes = 2'999'999;         // longer lines are dropped
inline constexpr std::size_t kMaxOrdinaryLineBytes = 127'999;   // for every operation but "presentation"
inline constexpr int kMaxNestingDepth = 256;                    // deeper lines are dropped unparsed

// One accepted request line.
struct Request {
    std::string id;
    std::string op;
    nlohmann::json line;   // the whole object (a "cancel" reads its top-level "requestId")
    nlohmann::json args;   // "args" when it is an object, else an empty object
};

// Checks size, nesting, JSON shape and the "id"/"op" strings in the protocol's order. Answers
// nothing for a line that must be dropped without any output.
std::optional<Request> parseRequestLine(std::string_view bytes);

// `{"error"?, "id", "ok", "result"?}`: compact, keys sorted at every level, "/" written as "\/".
// Answers nothing when the values cannot be written as UTF-8 JSON.
std::optional<std::string> replyLine(const std::string& id, const nlohmann::json* result, const std::string* error);

// An event object on one line (compact; key order not significant). Nothing when unwritable.
std::optional<std::string> eventLine(const nlohmann::json& event);

// The JSON writer both use: compact, sorted keys, escaped slashes, no line break.
std::optional<std::string> writeCompact(const nlohmann::json& value);

}  // namespace rodarira::protocol
