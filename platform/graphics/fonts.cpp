#include "platform/graphics/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace platform::graphics {

namespace {

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;
using FontSet = std::unique_ptr<FcFontSet, FontSetDeleter>;

FcConfig* config() {
    // FcInit is idempotent and thread-safe; it loads the default configuration once.
    static const bool ready = FcInit() == FcTrue;
    (void)ready;
    return FcConfigGetCurrent();
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                               [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

std::string stringOf(FcPattern* p, const char* object, int n = 0) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(p, object, n, &value) != FcResultMatch || value == nullptr) return {};
    return reinterpret_cast<const char*>(value);
}

std::vector<std::string> stringsOf(FcPattern* p, const char* object) {
    std::vector<std::string> out;
    FcChar8* value = nullptr;
    for (int n = 0; FcPatternGetString(p, object, n, &value) == FcResultMatch; ++n)
        if (value != nullptr) out.emplace_back(reinterpret_cast<const char*>(value));
    return out;
}

int cssWeightOf(FcPattern* p) {
    double weight = FC_WEIGHT_REGULAR;
    if (FcPatternGetDouble(p, FC_WEIGHT, 0, &weight) != FcResultMatch) {
        int integral = FC_WEIGHT_REGULAR;
        if (FcPatternGetInteger(p, FC_WEIGHT, 0, &integral) == FcResultMatch) weight = integral;
    }
    const double css = FcWeightToOpenTypeDouble(weight);
    return css > 0 ? static_cast<int>(std::lround(std::clamp(css, 1.0, 1000.0))) : 400;
}

FontFace faceOf(FcPattern* p) {
    FontFace face;
    face.file = stringOf(p, FC_FILE);
    int index = 0;
    if (FcPatternGetInteger(p, FC_INDEX, 0, &index) == FcResultMatch) face.index = index;
    face.family = stringOf(p, FC_FAMILY);
    face.style = stringOf(p, FC_STYLE);
    face.postscript_name = stringOf(p, FC_POSTSCRIPT_NAME);
    face.full_name = stringOf(p, FC_FULLNAME);
    face.css_weight = cssWeightOf(p);
    int slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(p, FC_SLANT, 0, &slant);
    face.italic = slant != FC_SLANT_ROMAN;
    int width = FC_WIDTH_NORMAL;
    if (FcPatternGetInteger(p, FC_WIDTH, 0, &width) == FcResultMatch) face.width = width;
    FcBool variable = FcFalse;
    FcPatternGetBool(p, FC_VARIABLE, 0, &variable);
    face.variable = variable == FcTrue;
    return face;
}

// Every installed face with the properties the lookups need; `withCharset` adds coverage.
FontSet allFaces(bool withCharset = false) {
    Pattern pattern(FcPatternCreate());
    std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(
        withCharset ? FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_POSTSCRIPT_NAME, FC_FULLNAME, FC_WEIGHT, FC_SLANT,
                                       FC_FILE, FC_INDEX, FC_VARIABLE, FC_WIDTH, FC_CHARSET, nullptr)
                    : FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_POSTSCRIPT_NAME, FC_FULLNAME, FC_WEIGHT, FC_SLANT,
                                       FC_FILE, FC_INDEX, FC_VARIABLE, FC_WIDTH, nullptr));
    return FontSet(FcFontList(config(), pattern.get(), objects.get()));
}

bool hasFamily(FcPattern* p, std::string_view family) {
    for (const std::string& name : stringsOf(p, FC_FAMILY))
        if (sameName(name, family)) return true;
    return false;
}

std::mutex& resolvedLock() {
    static std::mutex lock;
    return lock;
}
std::map<std::string, ResolvedFontName, std::less<>>& resolvedNames() {
    static std::map<std::string, ResolvedFontName, std::less<>> names;
    return names;
}

// The face of a family that stands for the family itself: upright and nearest to regular weight.
const FontFace* regularFace(const std::vector<FontFace>& faces) {
    const FontFace* best = nullptr;
    for (const FontFace& face : faces) {
        if (face.variable && faces.size() > 1) continue;
        auto score = [](const FontFace& f) {
            return (f.italic ? 100000 : 0) + 100 * std::abs(f.width - 100) + std::abs(f.css_weight - 400);
        };
        if (best == nullptr || score(face) < score(*best)) best = &face;
    }
    return best;
}

struct StyleWord {
    const char* word;
    int weight;  // 0: says nothing of the weight
    bool italic;
};
constexpr std::array<StyleWord, 19> kStyleWords{{
    {"thin", 100, false},      {"hairline", 100, false},  {"extralight", 200, false}, {"ultralight", 200, false},
    {"light", 300, false},     {"regular", 400, false},   {"roman", 400, false},      {"book", 400, false},
    {"normal", 400, false},    {"medium", 500, false},    {"semibold", 600, false},   {"demibold", 600, false},
    {"bold", 700, false},      {"extrabold", 800, false}, {"ultrabold", 800, false},  {"heavy", 800, false},
    {"black", 900, false},     {"italic", 0, true},       {"oblique", 0, true},
}};

// "BoldOblique" -> weight 700, italic. None when any part of the style is not a style word.
std::optional<std::pair<int, bool>> readStyleWords(std::string_view style) {
    if (style.empty()) return std::nullopt;
    int weight = 400;
    bool italic = false;
    std::string lower;
    for (char c : style) lower.push_back(asciiLower(c));
    std::string_view rest = lower;
    while (!rest.empty()) {
        const StyleWord* found = nullptr;
        for (const StyleWord& w : kStyleWords) {
            const std::string_view word(w.word);
            if (rest.substr(0, word.size()) == word && (found == nullptr || word.size() > std::strlen(found->word)))
                found = &w;
        }
        if (found == nullptr) return std::nullopt;
        if (found->weight != 0) weight = found->weight;
        italic = italic || found->italic;
        rest.remove_prefix(std::strlen(found->word));
    }
    return std::pair{weight, italic};
}

ResolvedFontName resolveUncached(std::string_view name) {
    ResolvedFontName out;
    out.family = std::string(name);
    const std::vector<FontFace> faces = faces_named(name);
    if (!faces.empty()) {
        out.installed = true;
        out.styled = true;
        const bool byFaceName = sameName(faces.front().postscript_name, name) || sameName(faces.front().full_name, name);
        const FontFace& face = byFaceName ? faces.front() : *regularFace(faces);
        out.family = face.family;
        out.css_weight = face.css_weight;
        out.italic = face.italic;
        return out;
    }
    if (const auto dash = name.rfind('-'); dash != std::string_view::npos && dash > 0) {
        if (const auto style = readStyleWords(name.substr(dash + 1))) {
            out.family = std::string(name.substr(0, dash));
            out.css_weight = style->first;
            out.italic = style->second;
            out.styled = true;
            out.installed = !family_faces(out.family).empty();
        }
    }
    return out;
}

}  // namespace

std::vector<FontFace> faces_named(std::string_view name) {
    std::vector<FontFace> byFace;
    std::vector<FontFace> byFamily;
    if (name.empty()) return {};
    const FontSet set = allFaces();
    for (int i = 0; set && i < set->nfont; ++i) {
        FcPattern* p = set->fonts[i];
        if (sameName(stringOf(p, FC_POSTSCRIPT_NAME), name) || sameName(stringOf(p, FC_FULLNAME), name)) {
            byFace.push_back(faceOf(p));
        } else if (hasFamily(p, name)) {
            byFamily.push_back(faceOf(p));
        }
    }
    return byFace.empty() ? byFamily : byFace;
}

std::vector<FontFace> family_faces(std::string_view family) {
    std::vector<FontFace> out;
    if (family.empty()) return out;
    const FontSet set = allFaces();
    for (int i = 0; set && i < set->nfont; ++i)
        if (hasFamily(set->fonts[i], family)) out.push_back(faceOf(set->fonts[i]));
    return out;
}

std::vector<std::string> family_names() {
    std::vector<std::string> out;
    std::set<std::string> seen;
    const FontSet set = allFaces();
    for (int i = 0; set && i < set->nfont; ++i) {
        std::string family = stringOf(set->fonts[i], FC_FAMILY);
        if (!family.empty() && seen.insert(family).second) out.push_back(std::move(family));
    }
    return out;
}

bool family_covers(std::string_view family, std::string_view text) {
    const FontSet set = allFaces(true);
    FcPattern* chosen = nullptr;
    int chosenScore = 0;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcPattern* p = set->fonts[i];
        if (!hasFamily(p, family)) continue;
        const FontFace face = faceOf(p);
        const int score = (face.italic ? 100000 : 0) + 100 * std::abs(face.width - 100) + std::abs(face.css_weight - 400);
        if (chosen == nullptr || score < chosenScore) chosen = p, chosenScore = score;
    }
    if (chosen == nullptr) return false;
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(chosen, FC_CHARSET, 0, &charset) != FcResultMatch || charset == nullptr) return false;
    const auto* bytes = reinterpret_cast<const FcChar8*>(text.data());
    int left = static_cast<int>(text.size());
    while (left > 0) {
        FcChar32 c = 0;
        const int used = FcUtf8ToUcs4(bytes, &c, left);
        if (used <= 0) return false;
        if (!FcCharSetHasChar(charset, c)) return false;
        bytes += used;
        left -= used;
    }
    return true;
}

std::optional<FontFace> matched_face(std::string_view family, int css_weight, bool italic) {
    Pattern pattern(FcPatternCreate());
    const std::string name(family);
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddDouble(pattern.get(), FC_WEIGHT, FcWeightFromOpenTypeDouble(std::clamp(css_weight, 1, 1000)));
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(config(), pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(config(), pattern.get(), &result));
    if (!match || result != FcResultMatch) return std::nullopt;
    return faceOf(match.get());
}

RegisterOutcome register_application_font(const std::string& path) {
    config();
    char* resolved = realpath(path.c_str(), nullptr);
    const std::string canonical = resolved != nullptr ? std::string(resolved) : path;
    std::free(resolved);
    for (FcSetName which : {FcSetSystem, FcSetApplication}) {
        FcFontSet* set = FcConfigGetFonts(config(), which);
        for (int i = 0; set != nullptr && i < set->nfont; ++i)
            if (stringOf(set->fonts[i], FC_FILE) == canonical) return RegisterOutcome::already_registered;
    }
    if (FcConfigAppFontAddFile(config(), reinterpret_cast<const FcChar8*>(canonical.c_str())) != FcTrue)
        return RegisterOutcome::failed;
    std::lock_guard guard(resolvedLock());
    resolvedNames().clear();
    return RegisterOutcome::registered;
}

std::vector<VariationAxis> variation_axes(const FontFace& face) {
    std::vector<VariationAxis> axes;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return axes;
    FT_Face ft = nullptr;
    // Named instances carry their instance in the upper bits of the index; the axes are the file's.
    if (FT_New_Face(library, face.file.c_str(), face.index & 0xFFFF, &ft) == 0) {
        FT_MM_Var* mm = nullptr;
        if (FT_HAS_MULTIPLE_MASTERS(ft) && FT_Get_MM_Var(ft, &mm) == 0) {
            for (FT_UInt i = 0; i < mm->num_axis; ++i) {
                const FT_Var_Axis& axis = mm->axis[i];
                axes.push_back({static_cast<std::uint32_t>(axis.tag), axis.minimum / 65536.0, axis.maximum / 65536.0,
                                axis.def / 65536.0});
            }
            FT_Done_MM_Var(library, mm);
        }
        FT_Done_Face(ft);
    }
    FT_Done_FreeType(library);
    return axes;
}

ResolvedFontName resolve_font_name(std::string_view name) {
    {
        std::lock_guard guard(resolvedLock());
        if (auto it = resolvedNames().find(name); it != resolvedNames().end()) return it->second;
    }
    ResolvedFontName resolved = resolveUncached(name);
    std::lock_guard guard(resolvedLock());
    resolvedNames().insert_or_assign(std::string(name), resolved);
    return resolved;
}

}  // namespace platform::graphics
