#include "KlavoraEditor/core/model/TextMotion.h"

#include "KlavoraEditor/core/model/JsonFields.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace klavora::editor {

using namespace jsonfields;
using Preset = TextMotion::Preset;

namespace {


std::string_view curveString(TextMotion::MotionCurve c) { return c == TextMotion::MotionCurve::smooth ? "smooth" : "glide"; }
std::string_view pacingString(TextMotion::WordPacing p) { return p == TextMotion::WordPacing::speech ? "speech" : "even"; }
std::string_view caretString(TextMotion::Caret c) {
    switch (c) {
    case TextMotion::Caret::steady: return "steady";
    case TextMotion::Caret::blink: return "blink";
    case TextMotion::Caret::none: return "none";
    }
    return "steady";
}
std::string_view plateFitString(TextMotion::PlateFit f) { return f == TextMotion::PlateFit::snug ? "snug" : "roomy"; }
std::string_view plateShapeString(TextMotion::PlateShape s) {
    return s == TextMotion::PlateShape::box ? "box" : "underline";
}

constexpr std::array kCurves{TextMotion::MotionCurve::smooth, TextMotion::MotionCurve::glide};
constexpr std::array kPacings{TextMotion::WordPacing::speech, TextMotion::WordPacing::even};
constexpr std::array kCarets{TextMotion::Caret::steady, TextMotion::Caret::blink, TextMotion::Caret::none};
constexpr std::array kPlateFits{TextMotion::PlateFit::snug, TextMotion::PlateFit::roomy};
constexpr std::array kPlateShapes{TextMotion::PlateShape::box, TextMotion::PlateShape::underline};

// Older preset names: the preset and what decoding sets on top of the document's fields.
struct LegacyPreset {
    Preset preset;
    void (*adjust)(TextMotion&);
};

void smoothEven(TextMotion& m) {
    m.curve = TextMotion::MotionCurve::smooth;
    m.pacing = TextMotion::WordPacing::even;
}

void highlighted(TextMotion& m) {
    smoothEven(m);
    m.perWordFrames = std::min<std::int64_t>(m.perWordFrames, 4);
    if (!m.highlight) m.highlight = TextStyle::RGBA{1.0, 0.85, 0.0, 1.0};
}

const std::map<std::string, LegacyPreset, std::less<>>& legacyPresets() {
    static const std::map<std::string, LegacyPreset, std::less<>> table{
        {"popIn", {Preset::scaleIn, [](TextMotion& m) {
             m.curve = TextMotion::MotionCurve::smooth, m.startScale = 0.6, m.travel = 0.0;
         }}},
        {"slideUp", {Preset::rise, [](TextMotion& m) {
             m.curve = TextMotion::MotionCurve::smooth, m.startScale = 1.0, m.travel = 0.05;
         }}},
        {"typewriter", {Preset::typeOn, [](TextMotion& m) {
             m.pacing = TextMotion::WordPacing::even, m.caret = TextMotion::Caret::blink;
         }}},
        {"wordReveal", {Preset::wordFade, [](TextMotion& m) { smoothEven(m), m.travel = 0.0; }}},
        {"wordSlide", {Preset::wordRise, [](TextMotion& m) { smoothEven(m), m.travel = 0.5; }}},
        {"highlightPop", {Preset::wordColor, [](TextMotion& m) { highlighted(m), m.accentScale = 0.15; }}},
        {"highlightBlock", {Preset::wordBox, [](TextMotion& m) {
             highlighted(m), m.accentScale = 0.0, m.plateFit = TextMotion::PlateFit::roomy;
         }}},
    };
    return table;
}

std::int64_t limitedFrames(double frames) {
    return static_cast<std::int64_t>(std::clamp(std::round(frames), 1.0, double(TextMotion::kMaximumStepFrames)));
}

int family(Preset p) {
    switch (p) {
    case Preset::none:
    case Preset::scrollUp: return 0;
    case Preset::fadeIn:
    case Preset::rise:
    case Preset::scaleIn: return 1;
    case Preset::typeOn: return 2;
    case Preset::liveWord: return 3;
    case Preset::wordFade:
    case Preset::wordRise:
    case Preset::wordPop:
    case Preset::wordCycle: return 4;
    case Preset::wordColor:
    case Preset::wordBox: return 5;
    }
    return 0;
}

std::int64_t stepFor(Preset p, double fps) {
    const double f = fps < 2 ? 1 : fps;
    switch (family(p)) {
    case 0: return 6;
    case 1:
    case 2: return limitedFrames(0.5 * f);
    case 3: return limitedFrames(0.18 * f);
    case 4: return limitedFrames(0.25 * f);
    default: return limitedFrames(0.1 * f);
    }
}

template <class E, std::size_t N, class NameOf>
std::optional<E> readOptionalEnum(const Json& obj, std::string_view key, const std::array<E, N>& cases, NameOf nameOf,
                                  std::string_view what) {
    return optional<E>(obj, key, true, [&](const Json& v) { return readEnum(v, cases, nameOf, what); });
}

std::optional<double> readChecked(const Json& obj, std::string_view key, double lower, double upper,
                                  const std::string& message) {
    auto value = optional<double>(obj, key, true, asDouble);
    if (value && !(*value >= lower && *value <= upper)) throw DecodingError(std::string(key), message);
    return value;
}

std::string between(std::string_view key, std::string_view lower, std::string_view upper) {
    return std::string(key) + " must be between " + std::string(lower) + " and " + std::string(upper);
}

} // namespace

std::string_view presetRawValue(Preset p) {
    switch (p) {
    case Preset::none: return "none";
    case Preset::fadeIn: return "fadeIn";
    case Preset::rise: return "rise";
    case Preset::scaleIn: return "scaleIn";
    case Preset::typeOn: return "typeOn";
    case Preset::scrollUp: return "scrollUp";
    case Preset::liveWord: return "liveWord";
    case Preset::wordFade: return "wordFade";
    case Preset::wordRise: return "wordRise";
    case Preset::wordPop: return "wordPop";
    case Preset::wordCycle: return "wordCycle";
    case Preset::wordColor: return "wordColor";
    case Preset::wordBox: return "wordBox";
    }
    return "none";
}

std::string_view presetDisplayName(Preset p) {
    switch (p) {
    case Preset::none: return "None";
    case Preset::fadeIn: return "Fade In";
    case Preset::rise: return "Rise";
    case Preset::scaleIn: return "Scale In";
    case Preset::typeOn: return "Type On";
    case Preset::scrollUp: return "Rolling Credits";
    case Preset::liveWord: return "Live Word";
    case Preset::wordFade: return "Word Fade";
    case Preset::wordRise: return "Word Rise";
    case Preset::wordPop: return "Word Pop";
    case Preset::wordCycle: return "Word Cycle";
    case Preset::wordColor: return "Word Color";
    case Preset::wordBox: return "Word Box";
    }
    return "None";
}

std::optional<Preset> presetFromRawValue(std::string_view text) {
    return enumFromString(kAllTextMotionPresets, presetRawValue, text);
}

std::optional<Preset> presetNamed(std::string_view text) {
    if (auto exact = presetFromRawValue(text)) return exact;
    if (auto it = legacyPresets().find(text); it != legacyPresets().end()) return it->second.preset;
    return std::nullopt;
}

const std::vector<Preset>& wholeTextPresets() {
    static const std::vector<Preset> list{Preset::none,    Preset::fadeIn, Preset::rise,
                                          Preset::scaleIn, Preset::typeOn, Preset::scrollUp};
    return list;
}

const std::vector<std::string>& presetRawValues() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        for (Preset p : kAllTextMotionPresets) out.emplace_back(presetRawValue(p));
        return out;
    }();
    return list;
}

bool isWholeTextPreset(Preset preset) {
    const auto& list = wholeTextPresets();
    return std::find(list.begin(), list.end(), preset) != list.end();
}

TextMotion makeTextMotion(Preset preset, std::int64_t perWordFrames, std::optional<TextStyle::RGBA> highlight) {
    TextMotion m;
    m.preset = preset;
    m.perWordFrames = perWordFrames;
    m.highlight = highlight;
    return m;
}

std::int64_t motionDefaultHoldFrames(double fps) { return limitedFrames(0.18 * std::max(fps, 1.0)); }

std::int64_t scaledFrameCount(double fps, double seconds) { return limitedFrames(seconds * std::max(fps, 1.0)); }

std::vector<std::int64_t> strictlyIncreasingFrames(const std::vector<std::int64_t>& frames) {
    std::vector<std::int64_t> out;
    out.reserve(frames.size());
    for (std::int64_t f : frames) out.push_back(out.empty() ? f : std::max(f, out.back() + 1));
    return out;
}

void TextMotion::selectPreset(Preset next, double fps) {
    if (next == preset) return;
    if (family(next) != family(preset)) perWordFrames = stepFor(next, fps);
    curve.reset(), travel.reset(), startScale.reset(), accentScale.reset(), pacing.reset(), caret.reset();
    plateFit.reset();
    preset = next;
}

TextMotion::WordPacing TextMotion::effectivePacing() const {
    if (pacing) return *pacing;
    return preset == Preset::typeOn || preset == Preset::wordFade || preset == Preset::wordRise ? WordPacing::speech
                                                                                                 : WordPacing::even;
}

std::int64_t TextMotion::wordIntroFrames(std::int64_t start, std::int64_t end, bool hasWordCues) const {
    const std::int64_t base = std::max<std::int64_t>(perWordFrames, 1);
    if (!hasWordCues || effectivePacing() == WordPacing::even) return base;
    const std::int64_t span = end - start;
    if (span <= 3) return base == 1 ? 1 : 2;
    return std::min(span / 2, base);
}

bool TextMotion::changesWordLayout(const TextMotion& other) const {
    return (preset == Preset::liveWord) != (other.preset == Preset::liveWord) || activeScale != other.activeScale ||
           activePadding != other.activePadding || oneWord != other.oneWord;
}

void to_json(nlohmann::json& out, const TextMotion& m) {
    Json o{{"preset", presetRawValue(m.preset)}, {"perWordFrames", m.perWordFrames}};
    auto number = [&](const char* key, const std::optional<double>& v) {
        if (v) o[key] = finite(*v, key);
    };
    if (m.highlight) o["highlight"] = *m.highlight;
    if (m.curve) o["curve"] = curveString(*m.curve);
    number("travel", m.travel);
    number("startScale", m.startScale);
    number("accentScale", m.accentScale);
    if (m.pacing) o["pacing"] = pacingString(*m.pacing);
    if (m.caret) o["caret"] = caretString(*m.caret);
    if (m.plateFit) o["plateFit"] = plateFitString(*m.plateFit);
    if (m.activeFill) o["activeFill"] = *m.activeFill;
    if (m.activePadding) o["activePadding"] = *m.activePadding;
    number("activeCornerRadius", m.activeCornerRadius);
    number("activeScale", m.activeScale);
    number("popAmount", m.popAmount);
    if (m.phraseFade) o["phraseFade"] = *m.phraseFade;
    if (m.keepsSpoken) o["keepsSpoken"] = *m.keepsSpoken;
    if (m.upcomingColor) o["upcomingColor"] = *m.upcomingColor;
    if (m.oneWord) o["oneWord"] = *m.oneWord;
    if (m.plateShape) o["plateShape"] = plateShapeString(*m.plateShape);
    number("plateTilt", m.plateTilt);
    out = std::move(o);
}

void from_json(const nlohmann::json& in, TextMotion& motion) {
    const Json& obj = object(in);
    TextMotion m;
    if (const Json* frames = find(obj, "perWordFrames")) {
        m.perWordFrames = inKey("perWordFrames", [&] { return asInt(*frames); });
        if (m.perWordFrames < 1 || m.perWordFrames > TextMotion::kMaximumStepFrames)
            throw DecodingError("perWordFrames", "perWordFrames must be between 1 and 10000");
    }
    const LegacyPreset* legacy = nullptr;
    if (const Json* preset = find(obj, "preset")) {
        const std::string text = inKey("preset", [&] { return asString(*preset); });
        if (auto exact = presetFromRawValue(text)) {
            m.preset = *exact;
        } else if (auto it = legacyPresets().find(text); it != legacyPresets().end()) {
            legacy = &it->second;
            m.preset = legacy->preset;
        } else {
            throw DecodingError("preset", "unknown text motion preset " + text);
        }
    }
    if (find(obj, "highlight") != nullptr)
        m.highlight = inKey("highlight", [&] { return find(obj, "highlight")->get<TextStyle::RGBA>(); });
    auto color = [](const Json& v) { return v.get<TextStyle::RGBA>(); };
    m.curve = readOptionalEnum(obj, "curve", kCurves, curveString, "motion curve");
    m.travel = readChecked(obj, "travel", -2, 2, between("travel", "-2.0", "2.0"));
    m.startScale = readChecked(obj, "startScale", 0.1, 4, between("startScale", "0.1", "4.0"));
    m.accentScale = readChecked(obj, "accentScale", 0, 1, between("accentScale", "0.0", "1.0"));
    m.pacing = readOptionalEnum(obj, "pacing", kPacings, pacingString, "word pacing");
    m.caret = readOptionalEnum(obj, "caret", kCarets, caretString, "caret");
    m.plateFit = readOptionalEnum(obj, "plateFit", kPlateFits, plateFitString, "plate fit");
    m.activeFill = optional<TextStyle::RGBA>(obj, "activeFill", true, color);
    m.activePadding = optional<TextStyle::Insets>(obj, "activePadding", true,
                                                  [](const Json& v) { return v.get<TextStyle::Insets>(); });
    if (const auto& p = m.activePadding) {
        auto side = [](double v) { return v >= 0 && v <= 2000; };
        if (!side(p->top) || !side(p->right) || !side(p->bottom) || !side(p->left))
            throw DecodingError("activePadding", "activePadding is outside the supported range");
    }
    m.activeCornerRadius =
        readChecked(obj, "activeCornerRadius", 0, 2000, "activeCornerRadius is outside the supported range");
    m.activeScale = readChecked(obj, "activeScale", 0.25, 4, "activeScale must be between 0.25 and 4");
    m.popAmount = readChecked(obj, "popAmount", 0, 1, "popAmount must be between 0 and 1");
    m.phraseFade = optional<bool>(obj, "phraseFade", true, asBool);
    m.keepsSpoken = optional<bool>(obj, "keepsSpoken", true, asBool);
    m.upcomingColor = optional<TextStyle::RGBA>(obj, "upcomingColor", true, color);
    m.oneWord = optional<bool>(obj, "oneWord", true, asBool);
    m.plateShape = readOptionalEnum(obj, "plateShape", kPlateShapes, plateShapeString, "plate shape");
    m.plateTilt = readChecked(obj, "plateTilt", -30, 30, "plateTilt must be between -30 and 30 degrees");
    if (legacy != nullptr) legacy->adjust(m);
    motion = std::move(m);
}

} // namespace klavora::editor
