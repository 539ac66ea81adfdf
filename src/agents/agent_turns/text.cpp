#include "src/agents/agent_turns/text.h"

#include "src/base/text/utf8.h"

namespace klavora::agent_turns {

std::string strip_unicode_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const auto len = utf8::decode(text, i, c);
        if (!utf8::is_white_space(c)) out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

std::optional<std::string> non_empty_trimmed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto trimmed = utf8::trim(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace klavora::agent_turns
