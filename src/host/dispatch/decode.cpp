#include "src/host/dispatch/decode.h"
#include "src/base/text/text.h"

#include <charconv>
#include <fmt/format.h>

namespace klavora::dispatch::decode {
namespace {

// A double in the shortest digits that read back to it, written out without an exponent (zeros
// fill the places after those digits); whole values end in ".0".
std::string float_text(double d) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    if (ec != std::errc()) return fmt::format("{}", d);
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    auto e = sci.find('e');
    if (e == std::string_view::npos) return std::string(sci);  // inf or nan, which JSON cannot hold
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exponent = std::stoi(std::string(sci.substr(e + 1)));
    if (exponent >= 0) {
        auto whole = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            out += digits + std::string(whole - digits.size(), '0') + ".0";
        } else {
            out += digits.substr(0, whole) + "." + digits.substr(whole);
        }
    } else {
        out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    return out;
}

}  // namespace

std::string unexpected(const Json& v) {
    switch (v.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer:
        return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float:
        return fmt::format("floating point `{}`", float_text(v.get<double>()));
    case Json::value_t::string:
        return "string " + klavora::text::quoted(v.get_ref<const std::string&>());
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    case Json::value_t::binary:
        return "byte array";
    case Json::value_t::discarded:
        break;
    }
    return "unit value";
}

std::string invalid_type_message(const Json& v, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", unexpected(v), expected);
}

void invalid_type(const Json& v, std::string_view expected) { throw DecodeError(invalid_type_message(v, expected)); }

void invalid_value(const Json& v, std::string_view expected) {
    throw DecodeError(fmt::format("invalid value: {}, expected {}", unexpected(v), expected));
}

namespace {

bool may_be_short(Presence p) { return p == Presence::OptionalDefaulted || p == Presence::Defaulted; }

void decode_field(const FieldSchema& f, void* record, const Json& v) {
    // Null means none for optional fields; the member already holds none.
    if (v.is_null() && (f.presence == Presence::Optional || f.presence == Presence::OptionalDefaulted)) return;
    f.decode(record, v);
}

void object_form(const RecordSchema& schema, void* record, const Json& object) {
    std::vector<bool> seen(schema.fields.size(), false);
    for (const auto& [key, v] : object.items()) {
        std::size_t i = field_index(schema, key);
        if (i == schema.fields.size()) continue;
        if (seen[i]) throw DecodeError(fmt::format("duplicate field `{}`", schema.fields[i].key));
        decode_field(schema.fields[i], record, v);
        seen[i] = true;
    }
    for (std::size_t i = 0; i < schema.fields.size(); ++i) {
        if (!seen[i] && schema.fields[i].presence == Presence::Required)
            throw DecodeError(fmt::format("missing field `{}`", schema.fields[i].key));
    }
}

void array_form(const RecordSchema& schema, void* record, const Json& array) {
    const std::size_t count = schema.fields.size();
    for (std::size_t i = 0; i < count; ++i) {
        const FieldSchema& f = schema.fields[i];
        if (i < array.size()) {
            decode_field(f, record, array[i]);
        } else if (!may_be_short(f.presence)) {
            throw DecodeError(fmt::format("invalid length {}, expected struct {} with {} element{}", i, schema.name,
                                          count, count == 1 ? "" : "s"));
        }
    }
    if (array.size() > count)
        throw DecodeError(fmt::format("invalid length {}, expected fewer elements in array", array.size()));
}

}  // namespace

std::size_t field_index(const RecordSchema& schema, std::string_view key) {
    for (std::size_t i = 0; i < schema.fields.size(); ++i) {
        const FieldSchema& f = schema.fields[i];
        if (f.key == key || (!f.alias.empty() && f.alias == key)) return i;
    }
    return schema.fields.size();
}

void record_into(const RecordSchema& schema, void* record, const Json& v) {
    if (v.is_object()) object_form(schema, record, v);
    else if (v.is_array()) array_form(schema, record, v);
    else invalid_type(v, fmt::format("struct {}", schema.name));
}

}  // namespace klavora::dispatch::decode
