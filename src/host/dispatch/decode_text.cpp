#include "src/host/dispatch/decode.h"

#include <fmt/format.h>

namespace klavora::dispatch::decode::text {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

Cursor::Cursor(std::string_view text) : text_(text) {
    try {
        // Syntax first, so scanning below never meets malformed text.
        [[maybe_unused]] Json parsed = Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw DecodeError(e.what());
    }
}

bool Cursor::peek(char c) {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    return pos_ < text_.size() && text_[pos_] == c;
}

Json Cursor::value() {
    peek(' ');
    const std::size_t start = pos_;
    int depth = 0;
    bool in_string = false;
    while (pos_ < text_.size()) {
        char c = text_[pos_];
        if (in_string) {
            if (c == '\\') ++pos_;
            else if (c == '"') in_string = false;
            ++pos_;
            if (!in_string && depth == 0) break;
            continue;
        }
        if (c == '"') {
            in_string = true;
            ++pos_;
            continue;
        }
        if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') {
            if (depth == 0) break;
            if (--depth == 0) {
                ++pos_;
                break;
            }
        } else if (depth == 0 && (c == ',' || is_space(c))) break;
        ++pos_;
    }
    return Json::parse(text_.substr(start, pos_ - start));
}

void Cursor::open_array() {
    peek('[');
    ++pos_;
}

bool Cursor::next_element(bool first) {
    if (peek(']')) {
        ++pos_;
        return false;
    }
    if (!first && peek(',')) ++pos_;
    peek(' ');
    return true;
}

void Cursor::finish() { peek(' '); }

void Cursor::fail(const std::string& message) const {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    throw DecodeError(fmt::format("{} at line {} column {}", message, line, pos_ - line_start));
}

void record(const RecordSchema& schema, void* out, Cursor& c) {
    if (c.peek('[')) {
        // Array form: the elements are read as one value and decoded by the shared rules.
        Json v = c.value();
        try {
            record_into(schema, out, v);
        } catch (const DecodeError& e) {
            c.fail(e.what());
        }
        return;
    }
    if (!c.peek('{')) {
        Json v = c.value();
        c.fail(invalid_type_message(v, fmt::format("struct {}", schema.name)));
    }
    ++c.pos_;
    std::vector<bool> seen(schema.fields.size(), false);
    for (bool first = true;; first = false) {
        if (c.peek('}')) {
            ++c.pos_;
            break;
        }
        if (!first && c.peek(',')) ++c.pos_;
        std::string key = c.value().get<std::string>();
        std::size_t index = field_index(schema, key);
        if (index < schema.fields.size() && seen[index])
            c.fail(fmt::format("duplicate field `{}`", schema.fields[index].key));
        c.peek(':');
        ++c.pos_;
        Json v = c.value();
        if (index == schema.fields.size()) continue;
        seen[index] = true;
        const FieldSchema& f = schema.fields[index];
        if (v.is_null() && (f.presence == Presence::Optional || f.presence == Presence::OptionalDefaulted)) continue;
        try {
            f.decode(out, v);
        } catch (const DecodeError& e) {
            c.fail(e.what());
        }
    }
    for (std::size_t i = 0; i < schema.fields.size(); ++i) {
        if (!seen[i] && schema.fields[i].presence == Presence::Required)
            c.fail(fmt::format("missing field `{}`", schema.fields[i].key));
    }
}

}  // namespace klavora::dispatch::decode::text
