#pragma once
// JSON text written piece by piece exactly as the JSON library's compact strict dump writes it
// (non-ASCII kept, "/" as is, control characters as \u00xx, shortest doubles), so that replies
// built partly by hand and partly by dumping values are the same bytes as one dump of the whole.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace klavora::editor {

// Throws, as the strict dump does, on text that is not UTF-8.
void appendDumpString(std::string& out, std::string_view value);
void appendDumpNumber(std::string& out, double value);
void appendDumpInteger(std::string& out, std::int64_t value);
void appendDump(std::string& out, const nlohmann::json& value);

// The object's dump, with the value of its member `key` written by `writeValue` instead of dumped.
void appendObjectWritingMember(std::string& out, const nlohmann::json& object, std::string_view key,
                               const std::function<void(std::string&)>& writeValue);

}  // namespace klavora::editor
