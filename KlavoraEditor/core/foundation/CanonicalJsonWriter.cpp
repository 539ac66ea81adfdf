#include "KlavoraEditor/core/foundation/CanonicalJsonWriter.h"
#include "KlavoraEditor/core/foundation/Utf8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace klavora::editor {
namespace {

// Doubles whose integral value is exactly representable print as integers.
constexpr double kIntegralLimit = 9007199254740992.0;  // 2^53

void writeString(std::string& out, std::string_view s) {
    if (!Utf8::isValid(s)) throw JsonEncodingError("JSON text is not valid UTF-8");
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;  // start of the stretch copied unchanged
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c != '/') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}

void appendDouble(std::string& out, double value) {
    if (!std::isfinite(value)) throw JsonEncodingError("JSON cannot hold a non-finite number");
    char buffer[64];
    if (value == std::trunc(value) && std::fabs(value) < kIntegralLimit) {
        if (value == 0 && std::signbit(value)) {
            out += "-0";
            return;
        }
        auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
        out.append(buffer, result.ptr);
        return;
    }
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

template <typename Integer>
void appendInteger(std::string& out, Integer value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

template <typename Json>
void writeValue(std::string& out, const Json& v) {
    switch (v.type()) {
    case nlohmann::json::value_t::null: out += "null"; break;
    case nlohmann::json::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; break;
    case nlohmann::json::value_t::number_integer: appendInteger(out, v.template get<std::int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: appendInteger(out, v.template get<std::uint64_t>()); break;
    case nlohmann::json::value_t::number_float: appendDouble(out, v.template get<double>()); break;
    case nlohmann::json::value_t::string: writeString(out, v.template get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const auto& element : v) {
            if (!first) out.push_back(',');
            first = false;
            writeValue(out, element);
        }
        out.push_back(']');
        break;
    }
    case nlohmann::json::value_t::object: {
        const auto& object = v.template get_ref<const typename Json::object_t&>();
        auto writeMember = [&](const auto& member, bool first) {
            if (!first) out.push_back(',');
            writeString(out, member.first);
            out.push_back(':');
            writeValue(out, member.second);
        };
        out.push_back('{');
        if constexpr (std::is_same_v<Json, nlohmann::json>) {
            // std::map keeps byte order already (std::string compares as unsigned char).
            bool first = true;
            for (const auto& member : object) {
                writeMember(member, first);
                first = false;
            }
        } else {
            std::vector<const typename Json::object_t::value_type*> members;
            members.reserve(object.size());
            for (const auto& member : object) members.push_back(&member);
            std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->first < b->first; });
            for (std::size_t i = 0; i < members.size(); ++i) writeMember(*members[i], i == 0);
        }
        out.push_back('}');
        break;
    }
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
        throw JsonEncodingError("JSON value has no text form");
    }
}

}  // namespace

std::string CanonicalJsonWriter::formatDouble(double value) {
    std::string out;
    appendDouble(out, value);
    return out;
}

std::string CanonicalJsonWriter::write(const nlohmann::json& value) {
    std::string out;
    out.reserve(4096);
    writeValue(out, value);
    return out;
}

void CanonicalJsonWriter::append(std::string& out, const nlohmann::json& value) { writeValue(out, value); }

void CanonicalJsonWriter::appendString(std::string& out, std::string_view value) { writeString(out, value); }

void CanonicalJsonWriter::appendNumber(std::string& out, double value) { appendDouble(out, value); }

void CanonicalJsonWriter::appendInteger(std::string& out, std::int64_t value) {
    klavora::editor::appendInteger(out, value);
}

void CanonicalJsonWriter::appendObjectWithArray(std::string& out, const nlohmann::json& object,
                                                const std::string& arrayKey,
                                                const std::function<void(std::string&)>& writeElements) {
    if (!object.is_object()) throw JsonEncodingError("expected an object");
    out.push_back('{');
    bool first = true;
    for (const auto& [key, value] : object.get_ref<const nlohmann::json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        writeString(out, key);
        out.push_back(':');
        if (key == arrayKey) {
            out.push_back('[');
            writeElements(out);
            out.push_back(']');
        } else {
            writeValue(out, value);
        }
    }
    out.push_back('}');
}

std::string CanonicalJsonWriter::write(const nlohmann::ordered_json& value) {
    std::string out;
    writeValue(out, value);
    return out;
}

}  // namespace klavora::editor
