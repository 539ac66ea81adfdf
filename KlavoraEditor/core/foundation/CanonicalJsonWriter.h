#pragma once
// The one writer for every stored JSON member and every digested JSON text of the editor.
// Output is compact, object keys appear in byte order, "/" is written as "\/", doubles use the
// shortest text that reads back exactly, integral doubles carry no fraction, and there is no
// trailing newline. The same value always gives the same bytes.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace klavora::editor {

class JsonEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CanonicalJsonWriter {
public:
    // Throws JsonEncodingError for a non-finite number or a string that is not UTF-8.
    static std::string write(const nlohmann::json& value);
    // Appends `value` to `out`.
    static void append(std::string& out, const nlohmann::json& value);
    // Appends an object whose member `arrayKey` (present, an empty array placeholder) is written
    // by `writeElements`, which appends the elements separated by commas. Lets large documents be
    // written piece by piece without building one tree for all of it.
    static void appendObjectWithArray(std::string& out, const nlohmann::json& object, const std::string& arrayKey,
                                      const std::function<void(std::string&)>& writeElements);
    static std::string write(const nlohmann::ordered_json& value);
    // The text of one double as the writer puts it (shortest round trip, integral without fraction).
    static std::string formatDouble(double value);
    // Single values appended as the writer puts them inside a document, for writers that emit a
    // record's members themselves (keys in byte order remain the caller's duty).
    static void appendString(std::string& out, std::string_view value);
    static void appendNumber(std::string& out, double value);
    static void appendInteger(std::string& out, std::int64_t value);
};

}  // namespace klavora::editor
