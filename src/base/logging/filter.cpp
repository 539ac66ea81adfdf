#include "src/base/logging/logging.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace klavora::logging {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<int> parse_level(std::string_view word) {
    std::string lower(word);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "off") return 0;
    if (lower == "error") return 1;
    if (lower == "warn") return 2;
    if (lower == "info") return 3;
    if (lower == "debug") return 4;
    if (lower == "trace") return 5;
    return std::nullopt;
}

bool target_matches(std::string_view directive, std::string_view target) {
    if (target.size() < directive.size() || target.compare(0, directive.size(), directive) != 0) return false;
    return target.size() == directive.size() || target.substr(directive.size(), 2) == "::";
}

}  // namespace

bool Filter::parse(std::string_view text, Filter& out) {
    Filter parsed;
    bool any = false;
    while (true) {
        auto comma = text.find(',');
        std::string_view part = trim(text.substr(0, comma));
        if (!part.empty()) {
            auto eq = part.find('=');
            if (eq == std::string_view::npos) {
                auto level = parse_level(part);
                if (!level) return false;
                parsed.directives_.push_back({"", *level});
            } else {
                std::string_view target = trim(part.substr(0, eq));
                auto level = parse_level(trim(part.substr(eq + 1)));
                if (target.empty() || !level) return false;
                parsed.directives_.push_back({std::string(target), *level});
            }
            any = true;
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (!any) return false;
    out = std::move(parsed);
    return true;
}

Filter Filter::from_env() {
    Filter filter;
    const char* value = std::getenv("KLAVORA_LOG");
    if (value && parse(value, filter)) return filter;
    parse("info", filter);
    return filter;
}

bool Filter::enabled(Level level, std::string_view target) const {
    int global = 1;  // only errors pass when no directive names a level for everything
    const Directive* best = nullptr;
    for (const auto& d : directives_) {
        if (d.target.empty()) {
            global = d.level;
        } else if (target_matches(d.target, target) && (!best || d.target.size() >= best->target.size())) {
            best = &d;
        }
    }
    int allowed = best ? best->level : global;
    return static_cast<int>(level) <= allowed;
}

Level Filter::max_level() const {
    int max = 1;
    for (const auto& d : directives_) max = std::max(max, d.level);
    return static_cast<Level>(std::clamp(max, 1, 5));
}

}  // namespace klavora::logging
