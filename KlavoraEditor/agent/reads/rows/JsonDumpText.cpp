#include "KlavoraEditor/agent/reads/rows/JsonDumpText.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace klavora::editor {
namespace {

// Length of the well-formed UTF-8 sequence at `i` (Unicode's table of well-formed byte sequences:
// no overlong forms, no surrogates, nothing past U+10FFFF); 0 when it is not one.
std::size_t sequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    const std::size_t left = text.size() - i;
    auto in = [&](std::size_t k, unsigned char low, unsigned char high) {
        return k < left && byte(i + k) >= low && byte(i + k) <= high;
    };
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
    if (lead == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
        return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (lead == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (lead == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (lead >= 0xF1 && lead <= 0xF3) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (lead == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    return 0;
}

}  // namespace

void appendDumpString(std::string& out, std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t plain = 0;  // start of the run of bytes copied as they are
    for (std::size_t i = 0; i < value.size();) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            const std::size_t length = c < 0x80 ? 1 : sequenceLength(value, i);
            if (length == 0) throw std::invalid_argument("a string of the reply is not UTF-8");
            i += length;
            continue;
        }
        out.append(value, plain, i - plain);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case 0x08: out += "\\b"; break;
        case 0x09: out += "\\t"; break;
        case 0x0A: out += "\\n"; break;
        case 0x0C: out += "\\f"; break;
        case 0x0D: out += "\\r"; break;
        default:
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
        plain = ++i;
    }
    out.append(value, plain, value.size() - plain);
    out.push_back('"');
}

void appendDumpNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char text[64];
    char* end = nlohmann::detail::to_chars(text, text + sizeof text, value);
    out.append(text, end);
}

void appendDumpInteger(std::string& out, std::int64_t value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

void appendDump(std::string& out, const nlohmann::json& value) {
    out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

void appendObjectWritingMember(std::string& out, const nlohmann::json& object, std::string_view key,
                               const std::function<void(std::string&)>& writeValue) {
    out.push_back('{');
    bool first = true;
    for (const auto& [name, value] : object.get_ref<const nlohmann::json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        appendDumpString(out, name);
        out.push_back(':');
        if (name == key)
            writeValue(out);
        else
            appendDump(out, value);
    }
    out.push_back('}');
}

}  // namespace klavora::editor
