#pragma once
// The installed fonts as fontconfig sees them: faces by name and by family, the family list,
// character coverage, process-scope registration of font files, variation axes, and the reading of a
// font name such as "Helvetica-Bold" as a family with a weight and a slant.
// Every function may be called from any thread; fontconfig keeps its own locks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::graphics {

struct FontFace {
    std::string file;            // the font file
    int index = 0;               // the face inside the file
    std::string family;          // the face's first family name
    std::string style;           // e.g. "Bold Italic"
    std::string postscript_name;
    std::string full_name;
    int css_weight = 400;        // 1...1000 (400 regular, 700 bold)
    bool italic = false;         // italic or oblique
    int width = 100;             // 100 normal, below condensed, above expanded
    bool variable = false;       // the file carries variation axes

    bool operator==(const FontFace&) const = default;
};

// Faces whose PostScript name or full name is `name`, else whose family is `name` (case of ASCII
// letters ignored), in fontconfig's order.
std::vector<FontFace> faces_named(std::string_view name);
// Every face of a family (case of ASCII letters ignored), in fontconfig's order.
std::vector<FontFace> family_faces(std::string_view family);
// The installed family names in fontconfig's order, each once.
std::vector<std::string> family_names();
// Whether the face fontconfig picks for `family` covers every character of `text` (UTF-8).
bool family_covers(std::string_view family, std::string_view text);
// The face fontconfig picks for a family, weight and slant (its substitutes when the family is not
// installed); none only when no font is installed at all.
std::optional<FontFace> matched_face(std::string_view family, int css_weight, bool italic);

// A font file made visible to this process only.
enum class RegisterOutcome { registered, already_registered, failed };
RegisterOutcome register_application_font(const std::string& path);

// Variation axes of a face (FreeType); empty for a face without them or a file that does not open.
struct VariationAxis {
    std::uint32_t tag = 0;  // four bytes, big-endian ('wght' = 0x77676874)
    double minimum = 0;
    double maximum = 0;
    double default_value = 0;
};
std::vector<VariationAxis> variation_axes(const FontFace& face);
constexpr std::uint32_t axis_tag(const char (&four)[5]) {
    return (std::uint32_t(std::uint8_t(four[0])) << 24) | (std::uint32_t(std::uint8_t(four[1])) << 16) |
           (std::uint32_t(std::uint8_t(four[2])) << 8) | std::uint32_t(std::uint8_t(four[3]));
}

// A font name read as a family, a CSS weight and a slant. An installed face named so gives its own
// family, weight and slant; an installed family its regular face. Otherwise a PostScript-style name
// ("Family-Style", the style made of words such as Bold, Light, Italic, Oblique) gives the family part
// and what the style words say, so a title made with a font this machine lacks keeps its weight
// and slant; any other name is a family of regular weight.
struct ResolvedFontName {
    std::string family;
    int css_weight = 400;
    bool italic = false;
    bool installed = false;  // an installed face or family carries the name
    bool styled = false;     // the weight and slant come from the face or from style words of the name
};
ResolvedFontName resolve_font_name(std::string_view name);

}  // namespace platform::graphics
