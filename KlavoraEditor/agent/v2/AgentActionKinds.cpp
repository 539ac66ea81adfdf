#include "KlavoraEditor/agent/v2/AgentActionKinds.h"

#include "KlavoraEditor/agent/catalogue/ToolDescriptor.h"
#include "KlavoraEditor/agent/v2/AgentV2Schemas.h"

#include <algorithm>
#include <map>

namespace klavora::editor {
namespace {

// Greedy line breaks at spaces, lines of at most `width` characters.
std::string wrapped(const std::string& text, std::size_t width = 85) {
    std::string out;
    std::size_t lineLength = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        if (lineLength > 0 && lineLength + 1 + word.size() > width) {
            out += '\n';
            lineLength = 0;
        } else if (lineLength > 0) {
            out += ' ';
            ++lineLength;
        }
        out += word;
        lineLength += word.size();
        at = end + 1;
    }
    return out;
}

const std::map<ToolWireName, std::string>& replacementDescriptions() {
    static const std::map<ToolWireName, std::string> texts = {
        {ToolWireName::exportStart,
         wrapped("Queue video, audio, XML/FCPXML, collected project, or SRT/VTT captions. Video defaults to H.264 at "
                 "the timeline's own settings; HDR is HEVC 10-bit. Audio is WAV or M4A at 48 kHz stereo. range is a "
                 "half-open startFrame/endFrame window for video and audio only; omitted, the whole timeline; fades "
                 "and automation keep their timeline timing. XML and FCPXML omit grade and effects and warn about what "
                 "they cannot carry. captionGroupId selects one captions group; omitted, the topmost, with a warning. "
                 "wordTiming is VTT-only and needs stored word timings. Titles are excluded, and an export without "
                 "captions is refused. The collected-project mode klavora collects every timeline and refuses "
                 "timelineId; other modes accept it. Without outputPath an unused name in Downloads is chosen; an "
                 "explicit path is refused when a file is there unless overwrite is true. Acceptance is not completion: poll "
                 "delivery_manage jobs. The video check is on by default and runs after the export. XML is the normal "
                 "interchange hand-off; FCPXML target fcp is for Final Cut Pro, and resolve stays accepted.")},
        {ToolWireName::clipsAdjust,
         wrapped("Apply one property set to clipIds in one undo step. Different values need separate actions. volume "
                 "and opacity replace their keyframes. Timing fields also update linked partners; trim and speed skip "
                 "linked text. Source trims use project-rate frames. Ramps are cut with speech or range edits. speed "
                 "is 0.01 to 1000, keeps the consumed source and rescales the clip's length unless durationFrames is "
                 "given; it never ripples and refuses collisions. Ramps use a preset (it wins over points) or 2 to 32 "
                 "{t, rate} points with t endpoints 0 and 1; empty points remove the ramp, and leaving it out keeps it. "
                 "The average rate becomes speed, and playback uses up to 48 rate segments. preservesPitch defaults to "
                 "true. transform merges normalized center, size and flip fields. blendMode applies to video and "
                 "images only; normal removes it. audioPan and audioCrossfadeFrames apply to audio clips only, and "
                 "crossfades need adjacent outgoing sound with unused source handles.")},
        {ToolWireName::clipsReplace,
         wrapped("Replace clips with ready, online same-kind library media in one undo step. Timeline position, "
                 "length, speed and ramp, mix, look, automation and links stay. Text, nested timelines and retired "
                 "animation are refused. Name the picture of an audio-video pair. trim keep preserves source offsets; "
                 "reset starts the earliest linked source at zero, preserving J/L offsets; stills ignore trim. Length "
                 "stays fixed and short sources are refused. linkedAudio follow also replaces linked sound from the "
                 "same file and needs sound in the new asset; keep retains the original sound. library_manage list "
                 "gives mediaRef.")},
        {ToolWireName::titlesAdd,
         wrapped("Add authored text over the picture. Each entry needs startFrame, endFrame (half-open) and content (\\n "
                 "starts a new line); typography, colours, motion and box fields are optional. style applies a caption "
                 "look including its placement; other fields override it. Live-word fields draw only with the liveWord "
                 "animation. Omit trackIndex on every entry (one new top video track) or set it on every entry; "
                 "entries on one track cannot overlap. transform uses normalized center and size: omit it for a "
                 "centered self-sizing box, send the center only to place it, all four to pin its size. Speech "
                 "captions use speech_apply captions. Unknown fields are refused.")},
        {ToolWireName::textEdit,
         wrapped("Rewrite or restyle clipIds, or a captionGroupId (clipIds then optional). content accepts \\n. style "
                 "rebuilds the look for the canvas and applies its position; other fields override it; reapplying the "
                 "current style resets customization but keeps power words. position selects the held edge, positionY "
                 "a normalized line. With style, transform pins only its supplied fields; without style, position "
                 "re-measures the box and transform overrides positionY. animation none clears motion. opacity "
                 "replaces opacity keyframes. Content changes keep the spoken timing of retained words; content and "
                 "typography re-fit the box unless transform pins it. Live-word fields need liveWord. Unknown fields "
                 "are refused.")},
        {ToolWireName::captionsGenerate,
         wrapped("Transcribe timeline speech on-device into styled caption phrases on their own track; style defaults "
                 "to \"klavora\", and plain makes sentence captions without a look. Web looks break captions at 1.2 s "
                 "of silence or past 20 characters and phrases at 180 ms pauses, 4 to 6 words by aspect ratio (fewer "
                 "in portrait); trending looks use their own phrase length. Plain and script captions break at "
                 "sentences, commas and pauses and never leave one word alone; script shows its words as written, "
                 "timed by the speech. maxWords caps words. Punctuation is removed unless keep (a script keeps it). "
                 "liveWord lights the current word, and active-word fields need it; power_words and bold_pop want "
                 "emphasisWords. position chooses a held edge, positionY its normalized line; plain uses the center, "
                 "accepts positionY and refuses position and punctuation. replace removes all captions and adds a "
                 "fresh top caption track in one undo step. transform accepts centerX and centerY only, and centerY "
                 "not together with position or positionY. Boxes fit their text. censorProfanity masks profanity. The "
                 "reply gives captionGroupId, clipCount, frameRange, the shared style and textPreview (use that group "
                 "with edit_apply text). language is the spoken BCP-47 tag (es, ja, zh-Hans); omitted, the Mac's "
                 "language; there is no detection and no translation.")}};
    return texts;
}

const std::vector<std::string>& readPassages() {
    static const std::vector<std::string> passages = {
        " When: once at the start of a session, and again only after a change you did not make; each edit's reply "
        "already reports what that edit changed.",
        " Selection: when the user has something selected in this project's window, `selection` names it: clipIds "
        "(both halves of a linked pair), captionGroupIds, a selected gap as {track, startFrame, endFrame}, the marked "
        "range as {startFrame, endFrame} with the end excluded, and the library's mediaIds. `visible` is false when "
        "the user is not looking at this project's window, or the editor runs headless. No `selection` key means "
        "nothing is selected.",
        " Playhead: `currentFrame`. When the user says \"this clip\" or \"here\", read again; a one-frame window keeps "
        "that cheap.",
        " Window: startFrame and endFrame limit the read to clips that touch that span.",
        " Sampling: startFrame selects one project frame. Supply endFrame to distribute maxFrames samples across "
        "[startFrame, endFrame), with the end excluded."};
    return passages;
}

const std::map<std::string, std::string> kReplaceDescriptions = {
    {"clipIds", "Existing clip handles."},
    {"mediaRef", "Ready library asset."},
    {"trim", "keep (default) or reset; length stays fixed."},
    {"linkedAudio", "follow (default) or keep original sound."}};

const std::map<std::string, std::string> kAdjustDescriptions = {
    {"trimStartFrame", "Source head offset in project frames."},
    {"trimEndFrame", "Source tail offset in project frames."},
    {"speed", "Constant playback rate; 1 is normal."},
    {"speedCurve", "Source-rate ramp. Preset wins over points; empty points removes it."},
    {"preservesPitch", "Keep pitch while retiming; true by default."},
    {"transform", "Merge normalized center/size/flip fields. Use arrange for layouts."},
    {"blendMode", "Video/image only: mix with lower tracks. normal removes blending."}};

const std::map<std::string, std::string> kTextPropertyDescriptions = {
    {"textCase", "Letter case: none, upper, lower, capitalize; auto keeps the look's own. Drawn at render time; plain "
                 "captions bake it into the words (auto, none, upper or lower)."},
    {"emphasisWords", "Power words: caption words matching these (ignoring case and punctuation) draw in emphasisColor. "
                      "Replaces the list; [] clears it."},
    {"activePadding", "liveWord only. Space around the active word's plate in canvas points: one number or 1 to 4 in "
                      "CSS order; it widens the word's box."},
    {"fontWeight", "CSS weight: 400 regular, 700 bold. Missing heavier faces are drawn bolder. Wins over isBold in the "
                   "same call."},
    {"popAmount", "liveWord only. Active-word overshoot: 0.12 grows it 12% then settles; 0 turns the pop off."}};

void removeAll(std::string& text, const std::string& passage) {
    for (auto at = text.find(passage); at != std::string::npos; at = text.find(passage, at)) text.erase(at, passage.size());
}

bool enumHolds(const Schema& schema, const std::string& value) {
    if (!schema.contains("enum") || !schema["enum"].is_array()) return false;
    return std::any_of(schema["enum"].begin(), schema["enum"].end(), [&](const Schema& v) { return v == value; });
}

void adaptWalk(Schema& value, bool textTool) {
    if (value.is_string()) {
        value = translateToolNames(value.get<std::string>());
    } else if (value.is_array()) {
        for (auto& element : value) adaptWalk(element, textTool);
    } else if (value.is_object()) {
        for (auto& [key, member] : value.items()) adaptWalk(member, textTool);
        if (!textTool) return;
        if (enumHolds(value, "klavora"))
            value["description"] = "Caption look from the enum. Display aliases: live_highlight=Live Only, "
                                   "youtuber=YouTube, minimal_clean=Netflix, modern_bold=Viral. plain, when offered, uses "
                                   "sentence captions without a look.";
        else if (enumHolds(value, "wordPop"))
            value["description"] = "Motion preset; none removes it. fadeIn/rise/scaleIn/typeOn/scrollUp affect the whole "
                                   "text; liveWord and word-prefixed presets animate words.";
        if (value.contains("properties") && value["properties"].is_object())
            for (const auto& [name, description] : kTextPropertyDescriptions)
                if (value["properties"].contains(name) && value["properties"][name].is_object())
                    value["properties"][name]["description"] = description;
    }
}

bool hasProperty(const Schema& schema, const char* name) {
    return schema.contains("properties") && schema["properties"].is_object() && schema["properties"].contains(name);
}

// The kinds whose own fields would collide with an action's "kind", "as" or "parameters".
const std::vector<std::string>& parameterWrappedKinds() {
    static const std::vector<std::string> kinds = [] {
        std::vector<std::string> out;
        for (const auto& kind : mappedActionKinds()) {
            const auto schema = adaptedToolSchema(kind.tool);
            if (hasProperty(schema, "kind") || hasProperty(schema, "as") || hasProperty(schema, "parameters"))
                out.push_back(kind.kind);
        }
        return out;
    }();
    return kinds;
}

bool isSingleClipTool(ToolWireName tool) {
    const auto schema = adaptedToolSchema(tool);
    return hasProperty(schema, "clipIds") && !hasProperty(schema, "clipId");
}

}  // namespace

const std::vector<MappedActionKind>& mappedActionKinds() {
    static const std::vector<MappedActionKind> kinds = {
        {"place_batch", ToolWireName::clipsPlace},  {"insert_batch", ToolWireName::clipsSplice},
        {"move", ToolWireName::clipsMove},          {"remove", ToolWireName::clipsDelete},
        {"split", ToolWireName::clipsCut},          {"extract", ToolWireName::timelineExtract},
        {"adjust", ToolWireName::clipsAdjust},      {"animate", ToolWireName::clipsAnimate},
        {"arrange", ToolWireName::canvasArrange},   {"transition", ToolWireName::transitionPlace},
        {"mask", ToolWireName::clipsMask},          {"replace", ToolWireName::clipsReplace},
        {"tracks", ToolWireName::tracksEdit},       {"titles", ToolWireName::titlesAdd},
        {"text", ToolWireName::textEdit},           {"grade", ToolWireName::colorGrade},
        {"effects", ToolWireName::effectsEdit}};
    return kinds;
}

Schema adaptedToolSchema(ToolWireName tool) {
    const auto descriptor = ToolDescriptor::of(tool);
    Schema schema = descriptor.inputSchema;
    std::string description = descriptor.description;
    if (tool == ToolWireName::timelineRead || tool == ToolWireName::timelineView)
        for (const auto& passage : readPassages()) removeAll(description, passage);
    if (auto replacement = replacementDescriptions().find(tool); replacement != replacementDescriptions().end())
        description = replacement->second;
    if (tool == ToolWireName::effectsEdit) {
        const std::string list = effectTypesDescription();
        if (auto at = description.find(list); at != std::string::npos)
            description.replace(at, list.size(), "the list under effects in edit_apply's description.");
    }
    schema["description"] = description;
    const auto* propertyDescriptions = tool == ToolWireName::clipsReplace  ? &kReplaceDescriptions
                                       : tool == ToolWireName::clipsAdjust ? &kAdjustDescriptions
                                                                           : nullptr;
    if (propertyDescriptions && schema.contains("properties"))
        for (const auto& [name, text] : *propertyDescriptions)
            if (schema["properties"].contains(name) && schema["properties"][name].is_object())
                schema["properties"][name]["description"] = text;
    if (schema.contains("properties")) schema["properties"].erase("ifRevision");
    if (schema.contains("required")) {
        auto& required = schema["required"];
        required.erase(std::remove(required.begin(), required.end(), Schema("ifRevision")), required.end());
    }
    if (tool == ToolWireName::colorGrade && hasProperty(schema, "lut") && schema["properties"]["lut"].contains("properties")) {
        auto& lut = schema["properties"]["lut"];
        lut["description"] = "Apply a prepared 3D LUT. Use library_manage prepare_look first.";
        lut["properties"]["path"] = {{"type", "string"},
                                     {"description", "storedPath returned by library_manage prepare_look. Recipes accept "
                                                     "only validated files already in managed LUT storage."}};
    }
    schema["additionalProperties"] = false;
    const bool textTool =
        tool == ToolWireName::titlesAdd || tool == ToolWireName::textEdit || tool == ToolWireName::captionsGenerate;
    adaptWalk(schema, textTool);
    return schema;
}

Schema actionKindSchema(const std::string& kind, ToolWireName tool) {
    Schema adapted = adaptedToolSchema(tool);
    if (!adapted.contains("properties")) adapted["properties"] = Schema::object();
    if (isSingleClipTool(tool)) {
        adapted["properties"]["clipId"] = {{"type", "string"}};
        if (adapted.contains("required")) {
            auto& required = adapted["required"];
            required.erase(std::remove(required.begin(), required.end(), Schema("clipIds")), required.end());
            if (required.empty()) adapted.erase("required");
        }
    }
    const Schema kindProperty = {{"type", "string"}, {"enum", {kind}}};
    const auto& wrapped = parameterWrappedKinds();
    if (std::find(wrapped.begin(), wrapped.end(), kind) != wrapped.end())
        return closedObjectSchema({{"kind", kindProperty}, {"parameters", adapted}}, {"kind", "parameters"});
    adapted["properties"]["kind"] = kindProperty;
    std::vector<std::string> required = {"kind"};
    if (adapted.contains("required"))
        for (const auto& name : adapted["required"]) required.push_back(name);
    adapted["required"] = required;
    return adapted;
}

std::vector<Schema> actionKindSchemas() {
    std::vector<Schema> out;
    for (const auto& kind : mappedActionKinds()) out.push_back(actionKindSchema(kind.kind, kind.tool));
    return out;
}

std::string englishList(const std::vector<std::string>& names) {
    if (names.empty()) return "";
    if (names.size() == 1) return names.front();
    std::string out;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) out += (i ? ", " : "") + names[i];
    return out + " and " + names.back();
}

Schema actionItemSchema(const std::vector<std::string>& kinds) {
    const auto& wrapped = parameterWrappedKinds();
    std::string description = "The action to run. Its fields sit beside kind";
    if (!wrapped.empty()) description += ", except that " + englishList(wrapped) + " keeps them inside parameters";
    description += ". The tool description lists each kind's fields.";
    return {{"type", "object"},
            {"required", {"kind"}},
            {"properties", {{"kind", {{"type", "string"}, {"enum", kinds}, {"description", description}}}}}};
}

std::string actionShapeSentence() {
    std::string sentence = "Every action names its kind and carries its fields beside it, as in "
                           "{\"kind\":\"adjust\",\"clipId\":\"c1\",\"speed\":2}";
    const auto& wrapped = parameterWrappedKinds();
    if (!wrapped.empty()) sentence += "; only " + englishList(wrapped) + " keeps them inside parameters";
    return sentence + ".";
}

std::string actionFieldsText(const std::vector<std::pair<std::string, Schema>>& ownKinds) {
    std::vector<std::string> singleClip;
    for (const auto& kind : mappedActionKinds())
        if (isSingleClipTool(kind.tool)) singleClip.push_back(kind.kind);
    std::string text = "Action fields by kind. " + actionShapeSentence() + " " + englishList(singleClip) +
                       " take one clip as clipId in place of clipIds. * = required; {…} = object fields; [{…}] = object "
                       "list; [] = list; (a|b) = accepted values.";
    for (const auto& [name, schema] : ownKinds) {
        Schema fields = schema;
        if (fields.contains("properties")) fields["properties"].erase("kind");
        if (fields.contains("required")) {
            auto& required = fields["required"];
            required.erase(std::remove(required.begin(), required.end(), Schema("kind")), required.end());
        }
        text += "\n" + name + ": " + schemaFieldList(fields, false);
    }
    const auto& wrapped = parameterWrappedKinds();
    for (const auto& kind : mappedActionKinds()) {
        const Schema adapted = adaptedToolSchema(kind.tool);
        const std::string fields = schemaFieldList(adapted, false);
        const bool isWrapped = std::find(wrapped.begin(), wrapped.end(), kind.kind) != wrapped.end();
        text += "\n" + kind.kind + ": " + (isWrapped ? "parameters {" + fields + "}" : fields);
        if (kind.kind == "adjust") {
            const auto* points = adapted.contains("/properties/speedCurve/properties/points/items"_json_pointer)
                                     ? &adapted["/properties/speedCurve/properties/points/items"_json_pointer]
                                     : nullptr;
            if (points) text += ". speedCurve.points rows: {" + schemaFieldList(*points, false) + "}";
        } else if (kind.kind == "arrange") {
            text += ". Slots by layout: " + canvasLayoutSummary();
        } else if (kind.kind == "transition") {
            text += ". Its own kind names the transition, as in "
                    "{\"kind\":\"transition\",\"parameters\":{\"clipId\":\"c2\",\"kind\":\"dipToBlack\"}}";
        } else if (kind.kind == "grade") {
            const auto pointer = "/properties/adjustments/properties/temperature/description"_json_pointer;
            if (adapted.contains(pointer)) text += ". adjustments.temperature: " + adapted[pointer].get<std::string>();
        } else if (kind.kind == "effects") {
            text += ". Effect types (type - name: the params that go inside params, each with its range and default): " +
                    effectTypesDescription();
        }
    }
    return translateToolNames(text);
}

}  // namespace klavora::editor
