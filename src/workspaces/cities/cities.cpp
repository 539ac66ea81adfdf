#include "src/workspaces/cities/cities.h"

#include "src/workspaces/cities/catalog.h"
#include "src/base/text/text.h"

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <unordered_map>

namespace klavora::cities {
namespace {

using detail::kCatalog;

// Decodes one UTF-8 character at `i`; an invalid byte reads as U+FFFD and advances by one.
char32_t next_char(std::string_view s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t c = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        auto cont = static_cast<unsigned char>(s[i + k]);
        if ((cont & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (cont & 0x3F);
    }
    i += len;
    return c;
}

void append_char(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Case mapping through the C.UTF-8 locale, independent of the process locale.
locale_t utf8_locale() {
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

std::u32string lower(char32_t c) {
    if (c == 0x130) return U"i\u0307";  // İ lower-cases to i and a combining dot
    if (locale_t loc = utf8_locale()) return std::u32string(1, static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)));
    return std::u32string(1, c < 0x80 ? static_cast<char32_t>(std::tolower(static_cast<int>(c))) : c);
}

std::string upper(char32_t c) {
    std::string out;
    switch (c) {
    case 0xDF: return "SS";
    case 0xFB00: return "FF";
    case 0xFB01: return "FI";
    case 0xFB02: return "FL";
    case 0x149: return "\u02BCN";
    default: break;
    }
    char32_t u = c;
    if (locale_t loc = utf8_locale())
        u = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc));
    else if (c < 0x80)
        u = static_cast<char32_t>(std::toupper(static_cast<int>(c)));
    append_char(out, u);
    return out;
}

std::string upper_all(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) out += upper(next_char(s, i));
    return out;
}

struct FoldRange {
    char32_t first, last;
    const char* ascii;
};

// Lower-case Latin letters with their ASCII replacement.
constexpr FoldRange kFold[] = {
    {0xE0, 0xE5, "a"},     {0x101, 0x101, "a"},   {0x103, 0x103, "a"},   {0x105, 0x105, "a"},
    {0x1CE, 0x1CE, "a"},   {0x1EA0, 0x1EB7, "a"}, {0xE6, 0xE6, "ae"},    {0xE7, 0xE7, "c"},
    {0x107, 0x107, "c"},   {0x109, 0x109, "c"},   {0x10B, 0x10B, "c"},   {0x10D, 0x10D, "c"},
    {0xF0, 0xF0, "d"},     {0x10F, 0x10F, "d"},   {0x111, 0x111, "d"},   {0xE8, 0xEB, "e"},
    {0x113, 0x113, "e"},   {0x115, 0x115, "e"},   {0x117, 0x117, "e"},   {0x119, 0x119, "e"},
    {0x11B, 0x11B, "e"},   {0x1EB8, 0x1EC7, "e"}, {0x11D, 0x11D, "g"},   {0x11F, 0x11F, "g"},
    {0x121, 0x121, "g"},   {0x123, 0x123, "g"},   {0x125, 0x125, "h"},   {0x127, 0x127, "h"},
    {0xEC, 0xEF, "i"},     {0x129, 0x129, "i"},   {0x12B, 0x12B, "i"},   {0x12D, 0x12D, "i"},
    {0x12F, 0x12F, "i"},   {0x131, 0x131, "i"},   {0x1D0, 0x1D0, "i"},   {0x1EC8, 0x1ECB, "i"},
    {0x135, 0x135, "j"},   {0x137, 0x137, "k"},   {0x13A, 0x13A, "l"},   {0x13C, 0x13C, "l"},
    {0x13E, 0x13E, "l"},   {0x140, 0x140, "l"},   {0x142, 0x142, "l"},   {0xF1, 0xF1, "n"},
    {0x144, 0x144, "n"},   {0x146, 0x146, "n"},   {0x148, 0x148, "n"},   {0xF2, 0xF6, "o"},
    {0xF8, 0xF8, "o"},     {0x14D, 0x14D, "o"},   {0x14F, 0x14F, "o"},   {0x151, 0x151, "o"},
    {0x1A1, 0x1A1, "o"},   {0x1D2, 0x1D2, "o"},   {0x1ECC, 0x1EE3, "o"}, {0x153, 0x153, "oe"},
    {0x155, 0x155, "r"},   {0x157, 0x157, "r"},   {0x159, 0x159, "r"},   {0x15B, 0x15B, "s"},
    {0x15D, 0x15D, "s"},   {0x15F, 0x15F, "s"},   {0x161, 0x161, "s"},   {0x219, 0x219, "s"},
    {0xDF, 0xDF, "ss"},    {0x163, 0x163, "t"},   {0x165, 0x165, "t"},   {0x167, 0x167, "t"},
    {0x21B, 0x21B, "t"},   {0xFE, 0xFE, "th"},    {0xF9, 0xFC, "u"},     {0x169, 0x169, "u"},
    {0x16B, 0x16B, "u"},   {0x16D, 0x16D, "u"},   {0x16F, 0x16F, "u"},   {0x171, 0x171, "u"},
    {0x173, 0x173, "u"},   {0x1B0, 0x1B0, "u"},   {0x1D4, 0x1D4, "u"},   {0x1EE4, 0x1EF1, "u"},
    {0x175, 0x175, "w"},   {0xFD, 0xFD, "y"},     {0xFF, 0xFF, "y"},     {0x177, 0x177, "y"},
    {0x1EF2, 0x1EF9, "y"}, {0x17A, 0x17A, "z"},   {0x17C, 0x17C, "z"},   {0x17E, 0x17E, "z"},
};

const char* fold_char(char32_t c) {
    for (const auto& r : kFold)
        if (c >= r.first && c <= r.last) return r.ascii;
    return nullptr;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const std::unordered_map<std::string_view, Tier>& catalog_index() {
    static const auto index = [] {
        std::unordered_map<std::string_view, Tier> m;
        for (const auto& e : kCatalog) m.emplace(e.slug, e.tier);
        return m;
    }();
    return index;
}

std::optional<std::string_view> table_name(std::string_view base, bool with_extra) {
    for (const auto& p : detail::kDisplayNames)
        if (p.slug == base) return p.name;
    if (with_extra)
        for (const auto& p : detail::kExtraDisplayNames)
            if (p.slug == base) return p.name;
    return std::nullopt;
}

bool is_extra_city(std::string_view base) {
    return std::any_of(std::begin(detail::kExtraDisplayNames), std::end(detail::kExtraDisplayNames),
                       [&](const detail::NamePair& p) { return p.slug == base; });
}

}  // namespace

std::span<const CatalogEntry> catalog() { return {kCatalog, kCatalogSize}; }

std::string_view tier_name(Tier tier) {
    switch (tier) {
    case Tier::Mythic: return "mythic";
    case Tier::Legendary: return "legendary";
    case Tier::Rare: return "rare";
    case Tier::Uncommon: return "uncommon";
    case Tier::Common: return "common";
    }
    return "common";
}

std::optional<Tier> tier_from_name(std::string_view name) {
    for (Tier t : {Tier::Mythic, Tier::Legendary, Tier::Rare, Tier::Uncommon, Tier::Common})
        if (tier_name(t) == name) return t;
    return std::nullopt;
}

std::optional<std::string_view> tier_label(Tier tier) {
    switch (tier) {
    case Tier::Mythic: return "Mythic";
    case Tier::Legendary: return "Legendary";
    case Tier::Rare: return "Rare";
    default: return std::nullopt;
    }
}

std::string_view canonical_slug(std::string_view name) {
    auto pos = name.rfind("-v");
    if (pos == std::string_view::npos || !all_digits(name.substr(pos + 2))) return name;
    return name.substr(0, pos);
}

std::string fold_name(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        for (char32_t c : lower(next_char(text, i))) {
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                out += static_cast<char>(c);
            else if (const char* ascii = fold_char(c))
                out += ascii;
        }
    }
    return out;
}

std::optional<Tier> tier_for(std::string_view name) { return catalog_tier(canonical_slug(name)); }

std::optional<Tier> catalog_tier(std::string_view slug) {
    const auto& index = catalog_index();
    auto it = index.find(slug);
    if (it == index.end()) return std::nullopt;
    return it->second;
}

std::string title_case_slug(std::string_view slug) {
    std::string out;
    std::size_t start = 0;
    while (start <= slug.size()) {
        auto end = slug.find('-', start);
        if (end == std::string_view::npos) end = slug.size();
        auto piece = slug.substr(start, end - start);
        if (!piece.empty()) {
            if (!out.empty()) out += ' ';
            std::size_t i = 0;
            out += upper(next_char(piece, i));
            out += piece.substr(i);
        }
        start = end + 1;
    }
    return out;
}

std::string with_revisit_label(std::string_view shown_base, std::string_view suffix) {
    if (suffix.empty()) return std::string(shown_base);
    while (!suffix.empty() && suffix.front() == '-') suffix.remove_prefix(1);
    return std::string(shown_base) + " " + upper_all(suffix);
}

std::string display_name(std::string_view name) {
    auto base = canonical_slug(name);
    auto suffix = name.substr(base.size());
    auto shown = table_name(base, true);
    return with_revisit_label(shown ? std::string(*shown) : title_case_slug(base), suffix);
}

std::optional<std::string> stored_city_name(std::string_view city_name, std::string_view stored_name) {
    std::string key = fold_name(canonical_slug(city_name));
    if (key.empty()) return std::nullopt;
    auto t = text::trim_ascii(stored_name);
    if (fold_name(t) == key) return std::string(t);
    auto blank = t.rfind(' ');
    if (blank != std::string_view::npos && blank + 1 < t.size() && (t[blank + 1] == 'v' || t[blank + 1] == 'V') &&
        all_digits(t.substr(blank + 2))) {
        auto head = t.substr(0, blank);
        while (!head.empty() && text::is_ascii_space(head.back())) head.remove_suffix(1);
        if (fold_name(head) == key) return std::string(head);
    }
    return std::nullopt;
}

bool is_auto_display_name(std::string_view shown_name, std::string_view city_name) {
    auto t = text::trim_ascii(shown_name);
    if (t.empty()) return false;
    if (t == display_name(city_name)) return true;
    auto folded = fold_name(t);
    return !folded.empty() && folded == fold_name(city_name);
}

std::string follow_display_name(std::string_view current_shown, std::string_view old_city, std::string_view new_city) {
    auto new_base = canonical_slug(new_city);
    if (tier_for(new_base)) return display_name(new_city);
    if (canonical_slug(old_city) == new_base)
        if (auto spelling = stored_city_name(new_base, current_shown))
            return with_revisit_label(*spelling, new_city.substr(new_base.size()));
    return display_name(new_city);
}

std::string visit_display_name(std::string_view city_name, const std::vector<std::string>& workspace_names) {
    auto base = canonical_slug(city_name);
    if (tier_for(base) || is_extra_city(base)) return display_name(base);
    for (const auto& stored : workspace_names)
        if (auto spelling = stored_city_name(base, stored)) return *spelling;
    return display_name(base);
}

std::vector<CatalogEntry> available_cities(const std::unordered_set<std::string>& in_use) {
    std::vector<CatalogEntry> out;
    for (const auto& e : kCatalog)
        if (!in_use.contains(std::string(e.slug))) out.push_back(e);
    return out;
}

}  // namespace klavora::cities
