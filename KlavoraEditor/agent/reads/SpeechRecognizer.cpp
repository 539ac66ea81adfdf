#include "KlavoraEditor/agent/reads/SpeechRecognizer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace klavora::editor {
namespace {

struct LocaleParts {
    std::string language;
    std::optional<std::string> script;
    std::optional<std::string> region;
};

std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

LocaleParts partsOf(const std::string& identifier) {
    LocaleParts parts;
    std::string cleaned = identifier.substr(0, identifier.find_first_of(".@"));
    std::replace(cleaned.begin(), cleaned.end(), '_', '-');
    std::stringstream stream(cleaned);
    std::string piece;
    bool first = true;
    while (std::getline(stream, piece, '-')) {
        if (first) {
            parts.language = lower(piece);
            first = false;
        } else if (piece.size() == 4 && !parts.script) {
            parts.script = lower(piece);
        } else if ((piece.size() == 2 || piece.size() == 3) && !parts.region) {
            parts.region = lower(piece);
        }
    }
    return parts;
}

}  // namespace

std::optional<std::string> matchLocale(const std::string& requested, const std::vector<std::string>& supported,
                                       const std::optional<std::string>& currentRegion) {
    const auto wanted = partsOf(requested);
    std::vector<std::pair<const std::string*, LocaleParts>> sameLanguage;
    for (const auto& identifier : supported) {
        auto parts = partsOf(identifier);
        if (!wanted.language.empty() && parts.language == wanted.language) sameLanguage.emplace_back(&identifier, parts);
    }
    if (sameLanguage.empty()) return std::nullopt;
    const auto region = wanted.region ? wanted.region : (currentRegion ? std::optional(lower(*currentRegion)) : std::nullopt);
    auto score = [&](const LocaleParts& parts) {
        int value = 0;
        if (wanted.script && parts.script == wanted.script) value += 2;
        if (region && parts.region == region) value += 1;
        return value;
    };
    const auto* chosen = &sameLanguage.front();
    for (const auto& candidate : sameLanguage)
        if (score(candidate.second) > score(chosen->second)) chosen = &candidate;
    return *chosen->first;
}

std::optional<std::string> currentLocaleRegion() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        auto parts = partsOf(value);
        if (parts.region) return parts.region;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace klavora::editor
