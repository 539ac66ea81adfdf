#include "KlavoraEditor/core/text/CSSFaceCache.h"

#include "KlavoraEditor/core/text/BrandFonts.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace klavora::editor::CSSFaceCache {

namespace pg = platform::graphics;

namespace {

std::mutex& lock() {
    static std::mutex m;
    return m;
}
std::map<std::string, Choice>& choices() {
    static std::map<std::string, Choice> map;
    return map;
}

std::optional<pg::VariationAxis> axis(const pg::FontFace& face, std::uint32_t tag) {
    if (!face.variable) return std::nullopt;
    for (const auto& a : pg::variation_axes(face))
        if (a.tag == tag) return a;
    return std::nullopt;
}

pg::FontFace baseFont(const std::string& family) {
    if (auto brand = brandFont(family)) return *brand;
    const auto named = pg::faces_named(family);
    if (!named.empty()) {
        // A family name stands for its regular face; a face name for that face.
        auto upright = std::find_if(named.begin(), named.end(), [](const pg::FontFace& f) {
            return !f.italic && f.css_weight == 400 && f.width == 100;
        });
        return upright != named.end() ? *upright : named.front();
    }
    return pg::matched_face("sans-serif", 400, false).value_or(pg::FontFace{});
}

} // namespace

int cssWeightStep(int weight) { return std::clamp((weight + 50) / 100 * 100, 100, 900); }

std::optional<Face> bestFace(int w, const std::vector<Face>& faces) {
    if (faces.empty()) return std::nullopt;
    for (const Face& f : faces)
        if (f.weight == w) return f;
    std::vector<Face> sorted = faces;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Face& a, const Face& b) { return a.weight < b.weight; });
    std::vector<Face> heavier, lighter;
    for (const Face& f : sorted) (f.weight > w ? heavier : lighter).push_back(f);
    auto lightestHeavier = [&]() -> std::optional<Face> {
        return heavier.empty() ? std::nullopt : std::optional<Face>(heavier.front());
    };
    auto heaviestLighter = [&]() -> std::optional<Face> {
        return lighter.empty() ? std::nullopt : std::optional<Face>(lighter.back());
    };
    if (w >= 400 && w <= 500) {
        if (!heavier.empty() && heavier.front().weight <= 500) return heavier.front();
        if (auto f = heaviestLighter()) return f;
        return lightestHeavier();
    }
    if (w < 400) {
        if (auto f = heaviestLighter()) return f;
        return lightestHeavier();
    }
    if (auto f = lightestHeavier()) return f;
    return heaviestLighter();
}

std::optional<pg::FontFace> brandFont(const std::string& name) {
    for (const pg::FontFace& face : pg::faces_named(name))
        if (BrandFonts::isRegistered(face.file)) return face;
    return std::nullopt;
}

std::vector<Face> familyFaces(const std::string& family) {
    std::vector<Face> all, brand;
    // Weight is matched among the faces of normal width when the family has any (CSS stretch first).
    std::vector<pg::FontFace> fonts = pg::family_faces(family);
    if (std::any_of(fonts.begin(), fonts.end(), [](const pg::FontFace& f) { return f.width == 100; }))
        fonts.erase(std::remove_if(fonts.begin(), fonts.end(), [](const pg::FontFace& f) { return f.width != 100; }),
                    fonts.end());
    for (const pg::FontFace& font : fonts) {
        Face face{font, cssWeightStep(font.css_weight), font.italic};
        all.push_back(face);
        if (BrandFonts::isRegistered(font.file)) brand.push_back(face);
    }
    return brand.empty() ? all : brand;
}

Choice resolve(const std::string& family, int weight, bool italic) {
    BrandFonts::registerOnce();
    const pg::FontFace base = baseFont(family);
    Choice choice;
    if (const auto wght = axis(base, pg::axis_tag("wght"))) {
        choice.font = base;
        choice.weightAxis = std::clamp(static_cast<double>(weight), wght->minimum, wght->maximum);
        if (const auto opsz = axis(base, pg::axis_tag("opsz"))) choice.opticalSize = opsz->default_value;
        choice.syntheticBold = weight >= 600 && wght->maximum < 600;
        choice.syntheticItalic = italic && !base.italic;
        return choice;
    }
    const std::vector<Face> faces = familyFaces(base.family);
    std::vector<Face> candidates;
    for (const Face& f : faces)
        if (f.italic == italic) candidates.push_back(f);
    if (candidates.empty()) candidates = faces;
    if (const auto best = bestFace(weight, candidates)) {
        choice.font = best->font;
        choice.syntheticBold = weight >= 600 && best->weight < 600;
        choice.syntheticItalic = italic && !best->italic;
        return choice;
    }
    choice.font = base;
    choice.syntheticBold = weight >= 600 && base.css_weight < 700;
    choice.syntheticItalic = italic && !base.italic;
    return choice;
}

Choice choice(const std::string& family, int weight, bool italic) {
    const std::string key = family + "|" + std::to_string(weight) + "|" + (italic ? "true" : "false");
    {
        std::lock_guard guard(lock());
        if (auto it = choices().find(key); it != choices().end()) return it->second;
    }
    Choice resolved = resolve(family, weight, italic);
    std::lock_guard guard(lock());
    choices()[key] = resolved;
    return resolved;
}

} // namespace klavora::editor::CSSFaceCache
