#pragma once
// TOML documents whose tables keep the order of their keys: parsing with positions for error
// reports, conversion to JSON for the layer decoder, and writing back.

#include "src/host/dispatch/decode.h"

#include <toml.hpp>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::config {

// nlohmann's ordered map, made copy-assignable (its base vector of const-key pairs is not).
template <class K, class V>
struct OrderedTable : nlohmann::ordered_map<K, V> {
    using Base = nlohmann::ordered_map<K, V>;
    using Base::Base;
    OrderedTable() = default;
    OrderedTable(const OrderedTable&) = default;
    OrderedTable(OrderedTable&&) noexcept = default;
    OrderedTable& operator=(OrderedTable&&) noexcept = default;
    OrderedTable& operator=(const OrderedTable& other) {
        if (this != &other) {
            this->clear();
            for (const auto& entry : other) this->Base::Container::push_back(entry);
        }
        return *this;
    }
};

using TomlValue = toml::basic_value<toml::discard_comments, OrderedTable, std::vector>;

// One failure of reading a document, rendered as "TOML parse error at line {l}, column {c}",
// an excerpt of the line and the message.
class TomlError : public std::runtime_error {
public:
    explicit TomlError(const std::string& message) : std::runtime_error(message) {}
};

// Documents nest tables and arrays no deeper than this: the parser, the writer and the JSON
// conversion recurse once per level.
inline constexpr std::size_t kMaxTomlDepth = 64;

// Parses a whole document (syntax errors, duplicate keys and nesting deeper than kMaxTomlDepth
// throw TomlError). `name` appears in the parser's own messages.
TomlValue parse_toml(const std::string& text, const std::string& name);

// Throws TomlError when tables and arrays in `value` nest deeper than kMaxTomlDepth.
void check_toml_depth(const TomlValue& value);

// Tables become objects in key order; a date-time becomes an empty object (it reads as a map).
dispatch::Json toml_to_json(const TomlValue& value);

// The document's text. Tables come out in key order; a table whose plain values do not all come
// before its sub-tables is written inline, so the text reads back in the same order.
std::string write_toml(const TomlValue& root);

// Renders a failure at the position of `value`.
std::string error_at(const TomlValue& value, std::string_view message);

}  // namespace klavora::config
