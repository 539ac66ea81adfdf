#include "KlavoraEditor/core/text/CaptionScript.h"

#include "KlavoraEditor/core/text/TextStyleOperations.h"

namespace klavora::editor::CaptionScript {

namespace {

bool matchesAt(const std::vector<std::string>& tokenKeys, const std::vector<std::string>& heardKeys, std::size_t at) {
    for (std::size_t i = 0; i < heardKeys.size(); ++i)
        if (tokenKeys[at + i] != heardKeys[i]) return false;
    return true;
}

} // namespace

std::optional<Run> locateHeardWords(const std::vector<std::string>& tokens, const std::vector<WordCue>& heard,
                                    bool trimmedAtHeadOnly) {
    const std::size_t n = tokens.size();
    const std::size_t m = heard.size();
    if (m == 0 || m >= n) return std::nullopt;
    std::vector<std::string> tokenKeys, heardKeys;
    for (const auto& t : tokens) tokenKeys.push_back(wordKey(t));
    for (const auto& h : heard) heardKeys.push_back(wordKey(h.text));
    const std::size_t last = n - m;
    auto found = [&](std::size_t at) { return std::optional<Run>(Run{at, at + m}); };
    if (n * m > 250000) {
        const std::size_t order[2] = {trimmedAtHeadOnly ? last : 0, trimmedAtHeadOnly ? 0 : last};
        for (std::size_t at : order)
            if (matchesAt(tokenKeys, heardKeys, at)) return found(at);
        return std::nullopt;
    }
    if (trimmedAtHeadOnly) {
        for (std::size_t at = last + 1; at-- > 0;)
            if (matchesAt(tokenKeys, heardKeys, at)) return found(at);
    } else {
        for (std::size_t at = 0; at <= last; ++at)
            if (matchesAt(tokenKeys, heardKeys, at)) return found(at);
    }
    return std::nullopt;
}

} // namespace klavora::editor::CaptionScript
