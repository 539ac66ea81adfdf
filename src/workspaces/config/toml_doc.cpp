#include "src/workspaces/config/toml_doc.h"

#include <fmt/format.h>

#include <sstream>

namespace klavora::config {
namespace {

using dispatch::Json;

// Wide enough that the writer never folds an array over lines on its own.
constexpr std::size_t kLineWidth = 100000;

std::string render(std::size_t line, std::size_t column, const std::string& line_text, std::string_view message) {
    std::string number = std::to_string(line);
    std::string pad(number.size(), ' ');
    return fmt::format("TOML parse error at line {}, column {}\n{} |\n{} | {}\n{} | {}^\n{}\n", line, column, pad,
                       number, line_text, pad, std::string(column > 0 ? column - 1 : 0, ' '), message);
}

bool is_table(const TomlValue& v) { return v.is_table(); }

void write_inline(std::string& out, const TomlValue& v);

void write_inline_table(std::string& out, const TomlValue& table) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : table.as_table()) {
        out += first ? "" : ", ";
        first = false;
        out += toml::format_key(key);
        out += " = ";
        write_inline(out, value);
    }
    out += '}';
}

bool holds_tables(const TomlValue& array) {
    for (const auto& element : array.as_array()) {
        if (element.is_table() || (element.is_array() && holds_tables(element))) return true;
    }
    return false;
}

void write_inline(std::string& out, const TomlValue& v) {
    if (v.is_table()) return write_inline_table(out, v);
    if (v.is_array() && holds_tables(v)) {
        out += '[';
        bool first = true;
        for (const auto& element : v.as_array()) {
            out += first ? "" : ", ";
            first = false;
            write_inline(out, element);
        }
        out += ']';
        return;
    }
    std::string text = toml::format(v, kLineWidth);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    out += text;
}

// Header form needs every plain value of the table before its first sub-table.
bool plain_values_first(const TomlValue& table) {
    bool seen_table = false;
    for (const auto& entry : table.as_table()) {
        if (is_table(entry.second)) seen_table = true;
        else if (seen_table) return false;
    }
    return true;
}

void write_table(std::string& out, const TomlValue& table, const std::string& header_path, bool with_header) {
    if (with_header) {
        if (!out.empty()) out += '\n';
        out += '[' + header_path + "]\n";
    }
    for (const auto& [key, value] : table.as_table()) {
        if (is_table(value)) continue;
        out += toml::format_key(key) + " = ";
        write_inline(out, value);
        out += '\n';
    }
    for (const auto& [key, value] : table.as_table()) {
        if (!is_table(value)) continue;
        std::string path = header_path.empty() ? toml::format_key(key) : header_path + "." + toml::format_key(key);
        if (plain_values_first(value)) {
            write_table(out, value, path, true);
        } else {
            if (!out.empty()) out += '\n';
            out += '[' + path + "]\n";
            // Entries in order, sub-tables inline, so nothing moves.
            for (const auto& [k, v] : value.as_table()) {
                out += toml::format_key(k) + " = ";
                write_inline(out, v);
                out += '\n';
            }
        }
    }
}

std::string too_deep(std::size_t line) {
    return fmt::format("TOML parse error at line {}, column 1\nvalues nest deeper than {} levels", line, kMaxTomlDepth);
}

// The bracket depth of arrays and inline tables, outside strings and comments, checked before the
// recursive parser sees the text.
void check_text_depth(std::string_view text) {
    std::size_t depth = 0, line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n') {
            ++line;
        } else if (c == '#') {
            while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
        } else if (c == '"' || c == '\'') {
            bool multi = text.substr(i, 3) == std::string(3, c);
            std::size_t j = i + (multi ? 3 : 1);
            for (; j < text.size(); ++j) {
                if (text[j] == '\n') ++line;
                if (c == '"' && text[j] == '\\') {
                    ++j;
                    continue;
                }
                if (text[j] != c) continue;
                if (!multi) break;
                if (text.substr(j, 3) == std::string(3, c)) {
                    j += 2;
                    break;
                }
            }
            i = j;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxTomlDepth) throw TomlError(too_deep(line));
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
}

}  // namespace

void check_toml_depth(const TomlValue& value) {
    std::vector<std::pair<const TomlValue*, std::size_t>> stack{{&value, 0}};
    while (!stack.empty()) {
        auto [v, depth] = stack.back();
        stack.pop_back();
        if (!v->is_table() && !v->is_array()) continue;
        if (depth > kMaxTomlDepth) throw TomlError(too_deep(v->location().line()));
        if (v->is_table())
            for (const auto& entry : v->as_table()) stack.emplace_back(&entry.second, depth + 1);
        else
            for (const auto& element : v->as_array()) stack.emplace_back(&element, depth + 1);
    }
}

TomlValue parse_toml(const std::string& text, const std::string& name) {
    check_text_depth(text);
    std::istringstream in(text);
    try {
        auto doc = toml::parse<toml::discard_comments, OrderedTable, std::vector>(in, name);
        check_toml_depth(doc);
        return doc;
    } catch (const TomlError&) {
        throw;
    } catch (const toml::exception& e) {
        auto loc = e.location();
        throw TomlError(fmt::format("TOML parse error at line {}, column {}\n{}", loc.line(), loc.column(), e.what()));
    } catch (const std::exception& e) {
        throw TomlError(fmt::format("TOML parse error at line 1, column 1\n{}", e.what()));
    }
}

Json toml_to_json(const TomlValue& value) {
    switch (value.type()) {
    case toml::value_t::boolean: return value.as_boolean();
    case toml::value_t::integer: return static_cast<std::int64_t>(value.as_integer());
    case toml::value_t::floating: return static_cast<double>(value.as_floating());
    case toml::value_t::string: return value.as_string().str;
    case toml::value_t::array: {
        Json out = Json::array();
        for (const auto& element : value.as_array()) out.push_back(toml_to_json(element));
        return out;
    }
    case toml::value_t::table: {
        Json out = Json::object();
        for (const auto& [key, element] : value.as_table()) out[key] = toml_to_json(element);
        return out;
    }
    default: return Json::object();  // date-times
    }
}

std::string write_toml(const TomlValue& root) {
    std::string out;
    if (!root.is_table()) throw std::invalid_argument("a TOML document is a table");
    if (plain_values_first(root)) {
        write_table(out, root, "", false);
    } else {
        for (const auto& [key, value] : root.as_table()) {
            out += toml::format_key(key) + " = ";
            write_inline(out, value);
            out += '\n';
        }
    }
    return out;
}

std::string error_at(const TomlValue& value, std::string_view message) {
    auto loc = value.location();
    return render(loc.line(), loc.column(), loc.line_str(), message);
}

}  // namespace klavora::config
