#include "KlavoraEditor/core/text/TitleTimingMap.h"

#include "KlavoraEditor/core/text/CaptionScript.h"
#include "KlavoraEditor/core/text/TextStyleOperations.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace klavora::editor::TitleTimingMap {

namespace {

struct Clamp {
    std::int64_t limit;  // the clip's length, at least 0
    std::pair<std::int64_t, std::int64_t> operator()(const WordCue& heard) const {
        const std::int64_t start = std::clamp<std::int64_t>(heard.startFrame, 0, limit);
        return {start, std::clamp<std::int64_t>(heard.endFrame, start, limit)};
    }
};

std::vector<WordCue> evenCues(const std::vector<Token>& tokens, std::int64_t frames) {
    const std::int64_t g = std::max<std::int64_t>(frames, 0);
    const auto n = static_cast<std::int64_t>(tokens.size());
    std::vector<WordCue> cues;
    for (std::int64_t i = 0; i < n; ++i) cues.push_back({tokens[i].text, i * g / n, (i + 1) * g / n});
    return cues;
}

std::vector<WordCue> zippedCues(const std::vector<Token>& tokens, const std::vector<WordCue>& heard, Clamp clamp) {
    std::vector<WordCue> cues;
    for (std::size_t i = 0; i < std::min(tokens.size(), heard.size()); ++i) {
        const auto [start, end] = clamp(heard[i]);
        cues.push_back({tokens[i].text, start, end});
    }
    return cues;
}

struct Group {
    std::size_t tokenEnd;
    std::size_t heardEnd;
};

std::optional<Group> nextAlignedGroup(const std::vector<std::string>& tokenKeys,
                                      const std::vector<std::string>& heardKeys, std::size_t a, std::size_t b) {
    std::string left, right;
    while (true) {
        const bool tokensLeft = a < tokenKeys.size();
        const bool heardLeft = b < heardKeys.size();
        if (tokensLeft && (!heardLeft || left.size() <= right.size())) {
            left += tokenKeys[a++];
        } else if (heardLeft) {
            right += heardKeys[b++];
        } else {
            return std::nullopt;
        }
        if (!left.empty() && left == right) return Group{a, b};
    }
}

std::optional<std::vector<WordCue>> alignedCues(const std::vector<Token>& tokens, const std::vector<WordCue>& heard,
                                                Clamp clamp) {
    std::vector<std::string> tokenKeys, heardKeys;
    for (const auto& t : tokens) tokenKeys.push_back(wordKey(t.text));
    for (const auto& h : heard) heardKeys.push_back(wordKey(h.text));
    std::vector<WordCue> cues;
    std::size_t a = 0, b = 0;
    while (a < tokens.size() && b < heard.size()) {
        const auto group = nextAlignedGroup(tokenKeys, heardKeys, a, b);
        if (!group) return std::nullopt;
        const std::size_t k = group->tokenEnd - a;
        if (k == group->heardEnd - b) {
            for (std::size_t i = 0; i < k; ++i) {
                const auto [start, end] = clamp(heard[b + i]);
                cues.push_back({tokens[a + i].text, start, end});
            }
        } else {
            const std::int64_t s = clamp(heard[b]).first;
            const std::int64_t e = std::max(clamp(heard[group->heardEnd - 1]).second, s);
            const std::int64_t w = std::max<std::int64_t>(e - s, 0);
            for (std::size_t j = 0; j < k; ++j) {
                const auto jj = static_cast<std::int64_t>(j);
                const auto kk = static_cast<std::int64_t>(k);
                cues.push_back({tokens[a + j].text, s + w * jj / kk, j + 1 == k ? e : s + w * (jj + 1) / kk});
            }
        }
        a = group->tokenEnd;
        b = group->heardEnd;
    }
    if (a != tokens.size() || b != heard.size() || cues.size() != tokens.size()) return std::nullopt;
    return cues;
}

std::optional<std::vector<WordCue>> offsetCues(const std::vector<Token>& tokens, const std::vector<WordCue>& heard,
                                               Clamp clamp, std::int64_t duration, bool trimmedAtHeadOnly) {
    std::vector<std::string> texts;
    for (const auto& t : tokens) texts.push_back(t.text);
    const auto run = CaptionScript::locateHeardWords(texts, heard, trimmedAtHeadOnly);
    if (!run) return std::nullopt;
    const auto o = static_cast<std::int64_t>(run->start);
    const auto m = static_cast<std::int64_t>(heard.size());
    std::vector<WordCue> cues;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::int64_t k = static_cast<std::int64_t>(i) - o;
        if (k >= 0 && k < m) {
            const auto [start, end] = clamp(heard[static_cast<std::size_t>(k)]);
            cues.push_back({tokens[i].text, start, end});
        } else if (k < 0) {
            cues.push_back({tokens[i].text, k, k + 1});
        } else {
            cues.push_back({tokens[i].text, duration + (k - m), duration + (k - m) + 1});
        }
    }
    return cues;
}

// The heard-word matchings in their order; none when the clip has no heard words or none matches.
std::optional<std::vector<WordCue>> heardCues(const std::vector<Token>& tokens, const Clip& clip) {
    if (!clip.wordTimings || clip.wordTimings->empty()) return std::nullopt;
    const auto& heard = *clip.wordTimings;
    const Clamp clamp{std::max<std::int64_t>(clip.durationFrames, 0)};
    if (heard.size() == tokens.size()) return zippedCues(tokens, heard, clamp);
    if (auto aligned = alignedCues(tokens, heard, clamp)) return aligned;
    const bool trimmedAtHead = clip.trimStartFrame > 0 && clip.trimEndFrame <= 0;
    return offsetCues(tokens, heard, clamp, clip.durationFrames, trimmedAtHead);
}

} // namespace

std::vector<Token> titleTokens(std::string_view text) { return TextTokens::wordsOfText(text); }

std::vector<WordCue> wordCues(const std::vector<Token>& tokens, const Clip& clip) {
    if (tokens.empty()) return {};
    if (auto cues = heardCues(tokens, clip)) return *cues;
    return evenCues(tokens, clip.durationFrames);
}

std::vector<WordCue> typingCues(const std::vector<Token>& tokens, const Clip& clip, const TextMotion& motion) {
    if (tokens.empty()) return {};
    if (!clip.wordTimings || clip.wordTimings->empty()) return evenCues(tokens, pacedFrames(motion, clip.durationFrames));
    if (auto cues = heardCues(tokens, clip)) return *cues;
    return evenCues(tokens, clip.durationFrames);
}

std::int64_t pacedFrames(const TextMotion& motion, std::int64_t frames) {
    if (motion.effectivePacing() == TextMotion::WordPacing::even) return frames;
    return std::max<std::int64_t>(static_cast<std::int64_t>(std::round(static_cast<double>(frames) * 2.0 / 3.0)), 1);
}

} // namespace klavora::editor::TitleTimingMap
