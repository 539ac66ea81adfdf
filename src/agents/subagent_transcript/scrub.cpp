#include "src/agents/subagent_transcript/scrub.h"

#include "src/base/text/utf8.h"

#include <algorithm>

namespace klavora::subagent_transcript {
namespace {

constexpr std::size_t kMaxHeaderSpan = 257;  // "data:" plus a header of at most 252 bytes

bool is_alnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
bool is_hex(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
bool is_base64ish(unsigned char c) { return is_alnum(c) || c == '+' || c == '-' || c == '/' || c == '=' || c == '_'; }
bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_stop(unsigned char c) {
    return c == '"' || c == '\'' || c == ')' || c == '<' || c == '>' || c == ']' || c == '`' || c == '}';
}
bool iequals_at(std::string_view s, std::size_t p, std::string_view lower_word) {
    if (p + lower_word.size() > s.size()) return false;
    for (std::size_t i = 0; i < lower_word.size(); ++i) {
        auto c = static_cast<unsigned char>(s[p + i]);
        if (static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c) != lower_word[i]) return false;
    }
    return true;
}
bool is_pct3d(std::string_view s, std::size_t p) {
    return p + 3 <= s.size() && s[p] == '%' && s[p + 1] == '3' && (s[p + 2] == 'D' || s[p + 2] == 'd');
}

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && is_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && is_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace

bool is_codex_injected_context(std::string_view text) {
    std::string_view rest = utf8::trim(text);
    // Only leading white space matters; trailing trimming cannot change a prefix test.
    std::size_t lead = static_cast<std::size_t>(rest.data() - text.data());
    rest = text.substr(lead);
    for (std::string_view tag : {"<environment_context>", "<user_instructions>", "<permissions instructions>",
                                 "<collaboration_mode>"}) {
        if (rest.substr(0, tag.size()) == tag) return true;
    }
    return false;
}

std::optional<std::size_t> data_url_end(std::string_view s, std::size_t p) {
    if (!iequals_at(s, p, "data:")) return std::nullopt;
    bool delimited = false;
    if (p > 0) {
        auto before = static_cast<unsigned char>(s[p - 1]);
        if (is_alnum(before) || before == '_') return std::nullopt;
        delimited = before == '"' || before == '\'' || before == '(';
    }
    std::size_t comma = std::string_view::npos;
    for (std::size_t q = p + 5; q < s.size() && q <= p + kMaxHeaderSpan; ++q) {
        auto c = static_cast<unsigned char>(s[q]);
        if (c == ',') {
            comma = q;
            break;
        }
        if (c == '\n' || c == '\r' || is_stop(c)) return std::nullopt;
    }
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view header = s.substr(p + 5, comma - p - 5);
    std::size_t semi = header.rfind(';');
    std::string_view last = trim_ascii(semi == std::string_view::npos ? header : header.substr(semi + 1));
    bool base64 = last.size() == 6 && iequals_at(last, 0, "base64");

    const std::size_t n = s.size();
    bool padding = false;
    std::size_t i = comma + 1;
    while (i < n) {
        auto c = static_cast<unsigned char>(s[i]);
        if (is_stop(c)) return i;
        if (c == '%' && i + 2 < n && is_hex(static_cast<unsigned char>(s[i + 1])) &&
            is_hex(static_cast<unsigned char>(s[i + 2]))) {
            if (base64 && is_pct3d(s, i)) padding = true;
            i += 3;
            continue;
        }
        if (is_space(c)) {
            std::size_t j = i;
            bool only_spaces = true;
            while (j < n && is_space(static_cast<unsigned char>(s[j]))) {
                only_spaces = only_spaces && s[j] == ' ';
                ++j;
            }
            if (j == n) return i;
            auto next = static_cast<unsigned char>(s[j]);
            if (!delimited && only_spaces) return i;
            if (is_stop(next)) return i;
            if (padding && next != '=' && !is_pct3d(s, j)) return i;
            if (!base64) {
                i = j;
                continue;
            }
            if (!is_base64ish(next) && next != '%') return i;
            if (!delimited) {
                // A following "key:" line starts something new.
                std::size_t k = j;
                while (k < n && is_base64ish(static_cast<unsigned char>(s[k]))) ++k;
                if (k < n && s[k] == ':') return i;
            }
            i = j;
            continue;
        }
        if (!base64) {
            ++i;
            continue;
        }
        if (!is_base64ish(c)) return i;
        if (c == '=') padding = true;
        ++i;
    }
    return n;
}

std::string scrub_data_urls(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (auto end = data_url_end(s, i)) {
            out += "[image]";
            i = *end;
            continue;
        }
        auto c = static_cast<unsigned char>(s[i]);
        if (is_base64ish(c)) {
            std::size_t j = i + 1;
            while (j < s.size() && is_base64ish(static_cast<unsigned char>(s[j]))) {
                if (s[j - 1] == '=' && iequals_at(s, j, "data:")) break;
                ++j;
            }
            if (j - i >= kBinaryRunMin) out += "[binary omitted]";
            else out.append(s.substr(i, j - i));
            i = j;
            continue;
        }
        out.push_back(s[i]);
        ++i;
    }
    return out;
}

Json scrub_media_value(const Json& value) {
    if (value.is_string()) return scrub_data_urls(value.get_ref<const std::string&>());
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& e : value) out.push_back(scrub_media_value(e));
        return out;
    }
    if (value.is_object()) {
        auto type = value.find("type");
        if (type != value.end() && type->is_string()) {
            const auto& t = type->get_ref<const std::string&>();
            if (t == "image" || t == "image_url" || t == "input_image") return "[image]";
        }
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = scrub_media_value(it.value());
        return out;
    }
    return value;
}

std::string scrub_codex_media_text(const Json* value) {
    if (!value || value->is_null()) return "";
    if (value->is_string()) {
        const auto& text = value->get_ref<const std::string&>();
        Json parsed = Json::parse(text, nullptr, false);
        if (!parsed.is_discarded() && (parsed.is_array() || parsed.is_object())) return compact(scrub_media_value(parsed));
        return scrub_data_urls(text);
    }
    return compact(scrub_media_value(*value));
}

std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::size_t escaped_size(std::string_view text) {
    std::size_t n = 0;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') n += 2;
        else if (c < 0x20) n += 6;
        else n += 1;
    }
    return n;
}

std::size_t escaped_prefix_len(std::string_view text, std::size_t max) {
    std::size_t n = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t add = (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r')
                              ? 2
                              : (c < 0x20 ? 6 : 1);
        if (n + add > max) break;
        n += add;
    }
    return utf8::floor_boundary(text, i);
}

ClipResult clip(std::string_view text, std::size_t max_chars) {
    std::size_t count = utf8::count_chars(text);
    ClipResult r;
    r.count = static_cast<std::uint32_t>(std::min<std::size_t>(count, UINT32_MAX));
    if (count > max_chars) {
        r.text = std::string(utf8::first_chars(text, max_chars));
        r.cut = true;
    } else {
        r.text = std::string(text);
    }
    return r;
}

std::optional<std::string> clip_meta(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return text->substr(0, escaped_prefix_len(*text, kMetaClipBytes));
}

std::optional<std::string> clip_meta_string(const std::optional<std::string>& text, std::size_t max_chars) {
    if (!text) return std::nullopt;
    if (utf8::count_chars(*text) <= max_chars) return text;
    return std::string(utf8::first_chars(*text, max_chars)) + "\xE2\x80\xA6";
}

std::size_t json_prefix_len(std::string_view text) { return escaped_prefix_len(text, kJsonPrefixLimit - 1); }

}  // namespace klavora::subagent_transcript
