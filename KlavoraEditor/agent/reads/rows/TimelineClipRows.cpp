#include "KlavoraEditor/agent/reads/rows/TimelineClipRows.h"

#include "KlavoraEditor/agent/reads/rows/JsonDumpText.h"

#include "KlavoraEditor/core/model/ClipJsonMembers.h"
#include "KlavoraEditor/core/model/Uuid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_map>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

constexpr double kConstantTolerance = 0.0005;

enum class Shape { scalar, pair, rectangle };

struct Channel {
    const char* name;
    Shape shape;
};

// The order in which rows list the channels.
constexpr Channel kChannels[] = {{"volume", Shape::scalar},   {"opacity", Shape::scalar}, {"rotation", Shape::scalar},
                                 {"position", Shape::pair},   {"scale", Shape::pair},     {"crop", Shape::rectangle}};

double numberOr(const Json* value, double fallback) {
    if (!value || !value->is_number()) return fallback;
    return value->get<double>();
}

const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::int64_t integerOr(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value || !value->is_number()) return 0;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    return static_cast<std::int64_t>(value->get<double>());
}

// Numbers by value (booleans counting as 0 and 1), objects key by key, arrays element by element.
bool sameValue(const Json& a, const Json& b) {
    auto numeric = [](const Json& v) -> std::optional<double> {
        if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
        if (v.is_number()) return v.get<double>();
        return std::nullopt;
    };
    auto na = numeric(a), nb = numeric(b);
    if (na || nb) return na && nb && *na == *nb;
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !sameValue(*it, *other)) return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameValue(a[i], b[i])) return false;
        return true;
    }
    return a == b;
}

std::vector<double> components(const Json* value, Shape shape) {
    auto part = [&](const char* key) { return value && value->is_object() ? numberOr(member(*value, key), 0) : 0.0; };
    switch (shape) {
    case Shape::scalar: return {numberOr(value, 0)};
    case Shape::pair: return {part("a"), part("b")};
    case Shape::rectangle: return {part("top"), part("right"), part("bottom"), part("left")};
    }
    return {};
}

bool near(double a, double b) { return std::abs(a - b) <= kConstantTolerance; }

bool allNear(const std::vector<double>& values, std::size_t count, double target) {
    if (values.size() != count) return false;
    for (double v : values)
        if (!near(v, target)) return false;
    return true;
}

// True when the constant channel may go; it may write the clip's static value.
bool foldConstantChannel(const std::vector<double>& c, const std::string& channel, Json& clip) {
    auto staticValue = [&](const char* key) { return numberOr(member(clip, key), 1); };
    if (channel == "volume") {
        if (allNear(c, 1, 1)) return true;
        if (staticValue("volume") == 1 && !c.empty()) {
            clip["volume"] = c[0];
            return true;
        }
        return false;
    }
    if (channel == "opacity") {
        if (staticValue("opacity") != 1 || c.empty()) return false;
        if (!allNear(c, 1, 1)) clip["opacity"] = c[0];
        return true;
    }
    if (channel == "rotation") return allNear(c, 1, 0);
    if (channel == "position") return allNear(c, 2, 0);
    if (channel == "scale") return allNear(c, 2, 1);
    if (channel == "crop") {
        if (allNear(c, 4, 0)) return true;
        if (c.size() != 4) return false;
        const Json* crop = member(clip, "crop");
        if (crop && crop->is_object())
            for (const auto& value : *crop)
                if (value.is_number() && value.get<double>() != 0) return false;
        clip["crop"] = {{"top", c[0]}, {"right", c[1]}, {"bottom", c[2]}, {"left", c[3]}};
        return true;
    }
    return false;
}

Json flattenedParameter(const Json& value) {
    if (!value.is_object()) return value;
    if (auto it = value.find("value"); it != value.end()) return *it;
    if (auto it = value.find("string"); it != value.end()) return *it;
    if (value.contains("track")) return "animated";
    return value;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Where a row's members go: into a JSON object, or straight into text.
class JsonMembers {
public:
    explicit JsonMembers(Json::object_t& out) : out_(out) {}
    class Nested;
    void putString(std::string_view key, std::string_view value) { out_.emplace(key, value); }
    template <class T>
    void put(std::string_view key, T value) {
        out_.emplace(key, std::move(value));
    }
    void putNested(std::string_view key, Nested& nested);

private:
    Json::object_t& out_;
};

class JsonMembers::Nested {
public:
    JsonMembers& members() { return members_; }
    bool empty() const { return value_.empty(); }
    const Json& json() const { return value_; }
    Json take() { return std::move(value_); }

private:
    Json value_ = Json::object();
    JsonMembers members_{value_.get_ref<Json::object_t&>()};
};

void JsonMembers::putNested(std::string_view key, Nested& nested) { out_.emplace(key, nested.take()); }

// Members written as dump text into one buffer in any order, then joined sorted by key as the JSON
// object would hold them.
class TextMembers {
public:
    class Nested;
    bool empty() const { return members_.empty(); }
    void clear() {
        text_.clear();
        members_.clear();
    }
    void putString(std::string_view key, std::string_view value) {
        const auto begin = text_.size();
        appendDumpString(text_, value);
        add(key, begin);
    }
    void put(std::string_view key, std::int64_t value) {
        const auto begin = text_.size();
        appendDumpInteger(text_, value);
        add(key, begin);
    }
    void put(std::string_view key, double value) {
        const auto begin = text_.size();
        appendDumpNumber(text_, value);
        add(key, begin);
    }
    void put(std::string_view key, bool value) {
        const auto begin = text_.size();
        text_ += value ? "true" : "false";
        add(key, begin);
    }
    void put(std::string_view key, const Json& value) {
        const auto begin = text_.size();
        appendDump(text_, value);
        add(key, begin);
    }
    // Drops a member written before; its text stays unused in the buffer.
    void erase(std::string_view key) {
        std::erase_if(members_, [&](const Member& member) { return member.key == key; });
    }
    void putSpan(std::string_view key, std::int64_t first, std::int64_t last) {
        const auto begin = text_.size();
        text_.push_back('[');
        appendDumpInteger(text_, first);
        text_.push_back(',');
        appendDumpInteger(text_, last);
        text_.push_back(']');
        add(key, begin);
    }
    void putNested(std::string_view key, Nested& nested);
    void appendObject(std::string& out) {
        std::sort(members_.begin(), members_.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
        out.push_back('{');
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (i) out.push_back(',');
            out.push_back('"');
            out.append(members_[i].key);  // member names are plain ASCII words
            out += "\":";
            out.append(text_, members_[i].begin, members_[i].end - members_[i].begin);
        }
        out.push_back('}');
    }

private:
    struct Member {
        std::string_view key;
        std::size_t begin;
        std::size_t end;
    };
    void add(std::string_view key, std::size_t begin) { members_.push_back({key, begin, text_.size()}); }

    std::string text_;
    std::vector<Member> members_;
};

class TextMembers::Nested {
public:
    TextMembers& members() { return members_; }
    bool empty() const { return members_.empty(); }
    Json json() {
        std::string text;
        members_.appendObject(text);
        return Json::parse(text);
    }
    TextMembers& take() { return members_; }

private:
    TextMembers members_;
};

void TextMembers::putNested(std::string_view key, Nested& nested) {
    const auto begin = text_.size();
    nested.take().appendObject(text_);
    add(key, begin);
}

// Which of the four kinds of clip a row is: bit 0 when the source kind equals the media type, bit 1
// for text clips. Each kind leaves out its own keys.
int rowKind(const Clip& clip) {
    return (clip.sourceClipType == clip.mediaType ? 1 : 0) + (clip.mediaType == MediaKind::text ? 2 : 0);
}

// A top-level clip member: its default, and the kinds of row (bit per kind) that leave it out. The
// span becomes "frames"; a source kind equal to the media type and the trims of a text clip say
// nothing.
struct ClipMemberRule {
    const Json* fallback = nullptr;
    std::uint8_t omittedIn = 0;
};

const ClipMemberRule& ruleByName(std::string_view key) {
    static const std::unordered_map<std::string_view, ClipMemberRule> rules = [] {
        std::unordered_map<std::string_view, ClipMemberRule> byName;
        for (const auto& [name, value] : defaultClipDictionary().get_ref<const Json::object_t&>())
            byName[name].fallback = &value;
        for (const char* key : {"startFrame", "durationFrames", "audioAttached"}) byName[key].omittedIn = 0b1111;
        byName["sourceKind"].omittedIn = 0b1010;
        for (const char* key : {"trimEndFrame", "trimStartFrame"}) byName[key].omittedIn = 0b1100;
        return byName;
    }();
    static const ClipMemberRule none;
    auto it = rules.find(key);
    return it == rules.end() ? none : it->second;
}

// Every member of every clip is looked up here, always named by the same literals of the member
// list: their addresses find the rule without hashing the name.
const ClipMemberRule& clipMemberRule(std::string_view key) {
    struct Slot {
        const char* data = nullptr;
        std::size_t size = 0;
        const ClipMemberRule* rule = nullptr;
    };
    thread_local std::array<Slot, 512> cache{};
    const auto address = reinterpret_cast<std::uintptr_t>(key.data());
    Slot& slot = cache[(address ^ (address >> 9)) % cache.size()];
    if (slot.data != key.data() || slot.size != key.size()) slot = {key.data(), key.size(), &ruleByName(key)};
    return *slot.rule;
}

// What a sink does with one member: leave it out, or compare it with its default (when it has one).
struct Rule {
    bool omitted;
    const Json* fallback;
};

// Receives a clip's members from the document encoder's member list and keeps only those that
// differ from `defaults` (nested objects member by member, dropped when nothing differs) and are
// not left out of the row's kind, so a row never holds the full encoding of its clip.
template <class Out>
class NonDefaultSink {
public:
    // The clip's own members, against the default clip's.
    NonDefaultSink(Out& out, const Clip& clip) : out_(out), defaults_(&defaultClipDictionary()), kind_(rowKind(clip)) {}
    // A nested object's members, against `defaults` (none: every member stays).
    NonDefaultSink(Out& out, const Json* defaults) : out_(out), defaults_(defaults) {}

    void string(std::string_view key, std::string_view value) {
        const Rule rule = ruleFor(key);
        if (rule.omitted) return;
        if (rule.fallback && rule.fallback->is_string() && rule.fallback->get_ref<const std::string&>() == value) return;
        out_.putString(key, value);
    }
    // Numbers and booleans compare with their defaults as sameValue does (by value, booleans as 0 and
    // 1), without a JSON value made for the many that equal them.
    void integer(std::string_view key, std::int64_t value) { scalar(key, static_cast<double>(value), value); }
    void number(std::string_view key, double value) { scalar(key, value, value); }
    void boolean(std::string_view key, bool value) { scalar(key, value ? 1.0 : 0.0, value); }
    template <class Fill>
    void object(std::string_view key, Fill&& fill) {
        const Rule rule = ruleFor(key);
        if (rule.omitted) return;
        const bool nestedDefaults = rule.fallback && rule.fallback->is_object();
        typename Out::Nested nested;
        NonDefaultSink sink(nested.members(), nestedDefaults ? rule.fallback : nullptr);
        fill(sink);
        if (nestedDefaults && nested.empty()) return;
        if (!nestedDefaults && rule.fallback && sameValue(nested.json(), *rule.fallback)) return;
        out_.putNested(key, nested);
    }
    template <class T>
    void optional(std::string_view key, const std::optional<T>& value) {
        if (!value) return;
        const Rule rule = ruleFor(key);
        if (rule.omitted) return;
        Json encoded = *value;
        if (rule.fallback) {
            if (encoded.is_object() && rule.fallback->is_object()) {
                encoded = strippingDefaults(std::move(encoded), *rule.fallback);
                if (encoded.empty()) return;
            } else if (sameValue(encoded, *rule.fallback)) {
                return;
            }
        }
        out_.put(key, std::move(encoded));
    }

private:
    Rule ruleFor(std::string_view key) const {
        if (kind_ >= 0) {
            const ClipMemberRule& rule = clipMemberRule(key);
            return {((rule.omittedIn >> kind_) & 1) != 0, rule.fallback};
        }
        if (!defaults_) return {false, nullptr};
        const auto& members = defaults_->get_ref<const Json::object_t&>();
        auto it = members.find(key);
        return {false, it == members.end() ? nullptr : &it->second};
    }
    template <class T>
    void scalar(std::string_view key, double numeric, T value) {
        const Rule rule = ruleFor(key);
        if (rule.omitted) return;
        if (const Json* fallback = rule.fallback) {
            if (fallback->is_boolean() && (fallback->get<bool>() ? 1.0 : 0.0) == numeric) return;
            if (fallback->is_number() && fallback->get<double>() == numeric) return;
        }
        out_.put(key, value);
    }

    Out& out_;
    const Json* defaults_;
    int kind_ = -1;  // a clip's row kind, or -1 for a nested object
};

bool hasKeyframes(const Clip& c) {
    return c.opacityTrack || c.positionTrack || c.scaleTrack || c.rotationTrack || c.cropTrack || c.volumeTrack;
}

}  // namespace

double rowGainForDecibels(const Json& decibels) {
    if (!decibels.is_number()) return 0;
    const double db = decibels.get<double>();
    if (!(db > -60)) return 0;
    return std::pow(10.0, std::min(db, 15.0) / 20.0);
}

Json strippingDefaults(Json object, const Json& defaults) {
    if (!object.is_object() || !defaults.is_object()) return object;
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        auto found = object.find(it.key());
        if (found == object.end()) continue;
        if (found->is_object() && it->is_object()) {
            *found = strippingDefaults(std::move(*found), *it);
            if (found->empty()) object.erase(found);
        } else if (sameValue(*found, *it)) {
            object.erase(found);
        }
    }
    return object;
}

const Json& defaultClipDictionary() {
    static const Json dictionary = [] {
        try {
            Clip clip;
            clip.id = makeUuidString();
            clip.textStyle = TextStyle();
            Json encoded = clip;
            for (const char* key : {"durationFrames", "id", "mediaRef", "sourceKind", "startFrame"}) encoded.erase(key);
            return encoded;
        } catch (...) {
            return Json::object();
        }
    }();
    return dictionary;
}

Json keyframeRows(Json clip) {
    if (!clip.is_object()) return clip;
    Json keyframes = Json::object();
    if (auto it = clip.find("keyframes"); it != clip.end()) {
        if (it->is_object()) keyframes = std::move(*it);
        clip.erase(it);
    }
    Json compact = Json::object();
    for (const auto& channel : kChannels) {
        const Json* series = member(keyframes, channel.name);
        const Json* keys = series ? member(*series, "keyframes") : nullptr;
        if (!keys || !keys->is_array()) continue;
        std::vector<const Json*> objects;
        for (const auto& key : *keys)
            if (key.is_object()) objects.push_back(&key);
        if (objects.empty()) continue;
        const bool volume = std::string(channel.name) == "volume";
        std::vector<std::vector<double>> values;
        for (const Json* key : objects) {
            const Json* value = member(*key, "value");
            values.push_back(volume ? std::vector<double>{rowGainForDecibels(value ? *value : Json())}
                                    : components(value, channel.shape));
        }
        bool constant = true;
        for (const auto& c : values) {
            if (c.size() != values.front().size()) constant = false;
            for (std::size_t k = 0; constant && k < c.size(); ++k)
                if (!near(c[k], values.front()[k])) constant = false;
            if (!constant) break;
        }
        if (constant && foldConstantChannel(values.front(), channel.name, clip)) continue;
        Json rows = Json::array();
        for (std::size_t i = 0; i < objects.size(); ++i) {
            Json row = Json::array({integerOr(*objects[i], "frame")});
            for (double v : values[i]) row.push_back(v);
            const Json* interpolation = member(*objects[i], "interpolationOut");
            if (interpolation && interpolation->is_string() && interpolation->get<std::string>() != "smooth")
                row.push_back(*interpolation);
            rows.push_back(std::move(row));
        }
        compact[channel.name] = std::move(rows);
    }
    if (!compact.empty()) clip["keyframes"] = std::move(compact);
    return clip;
}

Json effectRows(const Json& effects) {
    Json rows = Json::array();
    if (!effects.is_array()) return rows;
    for (const auto& effect : effects) {
        const Json* type = member(effect, "type");
        if (!type || !type->is_string()) continue;
        const std::string name = type->get<std::string>();
        if (startsWith(name, "grade.") || startsWith(name, "audio.")) continue;
        Json row = {{"type", name}};
        Json params = Json::object();
        if (const Json* stored = member(effect, "params"); stored && stored->is_object())
            for (auto it = stored->begin(); it != stored->end(); ++it) params[it.key()] = flattenedParameter(*it);
        if (!params.empty()) row["params"] = std::move(params);
        if (const Json* enabled = member(effect, "enabled"); enabled && enabled->is_boolean() && !enabled->get<bool>())
            row["enabled"] = false;
        rows.push_back(std::move(row));
    }
    return rows;
}

Json linkedAudioSummary(const Json& audio, std::int64_t audioTrack, const Json& picture) {
    const Json* id = member(audio, "id");
    Json result = {{"id", id && id->is_string() ? *id : Json("")}, {"track", audioTrack}};
    const auto audioStart = integerOr(audio, "startFrame"), audioLength = integerOr(audio, "durationFrames");
    if (audioStart != integerOr(picture, "startFrame") || audioLength != integerOr(picture, "durationFrames"))
        result["frames"] = {audioStart, audioStart + audioLength};
    for (const char* key : {"speed", "trimEndFrame", "trimStartFrame"}) {
        const Json* mine = member(audio, key);
        const Json* theirs = member(picture, key);
        if (mine && theirs && mine->is_number() && theirs->is_number() && mine->get<double>() != theirs->get<double>())
            result[key] = *mine;
    }
    const Json a = strippingDefaults(keyframeRows(audio), defaultClipDictionary());
    for (const char* key : {"fadeInFrames", "fadeInCurve", "fadeOutFrames", "fadeOutCurve", "keyframes", "volume",
                            "audioPan", "audioCrossfadeFrames"})
        if (const Json* value = member(a, key)) result[key] = *value;
    if (const Json* effects = member(a, "effects"); effects && effects->is_array()) {
        auto rows = effectRows(*effects);
        if (!rows.empty()) result["effects"] = std::move(rows);
    }
    return result;
}

namespace {

// The "audio" object of a picture clip from its linked sound clip.
Json linkedAudioOf(const Clip& clip, const LinkedAudioPartner& partner) {
    const Json placement = {{"startFrame", clip.startFrame},       {"durationFrames", clip.durationFrames},
                            {"speed", clip.speed},                 {"trimEndFrame", clip.trimEndFrame},
                            {"trimStartFrame", clip.trimStartFrame}};
    return linkedAudioSummary(partner.clip, partner.trackIndex, placement);
}

}  // namespace

Json clipRow(const Clip& clip, const LinkedAudioPartners& partners, const Json* grade) {
    Json row = Json::object();
    JsonMembers members(row.get_ref<Json::object_t&>());
    NonDefaultSink<JsonMembers> sink(members, clip);
    visitClipMembers(sink, clip);
    // Folding constant keyframe channels may write a static value; that value is stripped again.
    if (hasKeyframes(clip)) row = strippingDefaults(keyframeRows(std::move(row)), defaultClipDictionary());
    if (grade) row["color"] = *grade;
    if (auto effects = row.find("effects"); effects != row.end() && effects->is_array() &&
                                            std::all_of(effects->begin(), effects->end(),
                                                        [](const Json& e) { return e.is_object(); })) {
        auto rows = effectRows(*effects);
        if (rows.empty())
            row.erase(effects);
        else
            *effects = std::move(rows);
    }
    row["frames"] = {clip.startFrame, clip.startFrame + clip.durationFrames};
    if (auto partner = partners.find(clip.id); partner != partners.end()) {
        row["audio"] = linkedAudioOf(clip, partner->second);
        row.erase("linkId");
    }
    return row;
}

void appendClipRowText(std::string& out, const Clip& clip, const LinkedAudioPartners& partners, const Json* grade) {
    // Keyframes, effects and grades are reshaped as JSON; every other row is its members, its span
    // and, for a picture with linked sound, that sound's summary in place of the link id.
    if (grade || clip.effects || hasKeyframes(clip)) {
        appendDump(out, clipRow(clip, partners, grade));
        return;
    }
    thread_local TextMembers members;  // its buffers are kept from row to row
    members.clear();
    NonDefaultSink<TextMembers> sink(members, clip);
    visitClipMembers(sink, clip);
    members.putSpan("frames", clip.startFrame, clip.startFrame + clip.durationFrames);
    if (auto partner = partners.find(clip.id); partner != partners.end()) {
        members.erase("linkId");
        members.put("audio", linkedAudioOf(clip, partner->second));
    }
    members.appendObject(out);
}

}  // namespace klavora::editor
