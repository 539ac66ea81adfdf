// The fifth group: titles, text restyling and generated captions, with the styling vocabulary the
// three share.

#include "KlavoraEditor/agent/catalogue/ToolDescriptor.h"
#include "KlavoraEditor/agent/catalogue/ToolVocabulary.h"

namespace klavora::editor {
namespace {

constexpr int kTextShadowLayers = 32;
constexpr int kBoxBorderPoints = 3;

Schema textBoxSchema() {
    return Schema{
        {"centerX", numberProperty("Horizontal center, 0 to 1.")},
        {"centerY", numberProperty("Vertical center, 0 to 1.")},
        {"width", propertySchema("number", {.description = "Box width above 0, where 1 spans the canvas width.",
                                            .exclusiveMinimum = 0})},
        {"height", propertySchema("number", {.description = "Box height above 0, where 1 spans the canvas height.",
                                             .exclusiveMinimum = 0})}};
}

Schema paddingSchema() {
    Schema single = propertySchema("number", {.minimum = 0, .maximum = 2000.0});
    Schema list = propertySchema("array", {.items = single, .minItems = 1, .maxItems = 4});
    return Schema{{"anyOf", Schema::array({single, list})}};
}

Schema withDescription(Schema schema, const std::string& description) {
    schema["description"] = description;
    return schema;
}

Schema boundedNumber(const std::string& description, Schema minimum, Schema maximum) {
    return propertySchema("number", {.description = description, .minimum = std::move(minimum), .maximum = std::move(maximum)});
}

Schema textStyleProperties() {
    Schema gradient{{"anyOf", Schema::array({propertySchema("array", {.items = propertySchema("string"),
                                                                      .minItems = 2,
                                                                      .maxItems = 4}),
                                             propertySchema("string", {.enumValues = std::vector<std::string>{"none"}})})}};
    return Schema{
        {"fontName", stringProperty("The font's name.")},
        {"fontSize", numberProperty("Size in canvas points, 12 to 300.")},
        {"isBold", booleanProperty("Bold.")},
        {"isItalic", booleanProperty("Italic.")},
        {"color", stringProperty("Text color as hex.")},
        {"alignment", stringEnumProperty("Text alignment: left, center, or right.", {"left", "center", "right"})},
        {"borderColor", stringProperty("Outline color as hex. Sending it turns the outline on; 'none' turns it off.")},
        {"backgroundColor", stringProperty("Box fill as hex. Sending it turns the fill on; 'none' turns it off.")},
        {"fontWeight", propertySchema("integer", {.description = "CSS weight: 400 regular, 700 bold. A family without a "
                                                                 "face that heavy is drawn bolder, as a browser does. "
                                                                 "Wins over isBold in the same call.",
                                                  .minimum = 1,
                                                  .maximum = 1000})},
        {"letterSpacing", boundedNumber("Extra space after each character, in canvas points (CSS letter-spacing).",
                                        -500.0, 500.0)},
        {"lineHeight", boundedNumber("Line height as a multiple of the font size (CSS line-height).", 0.1, 10.0)},
        {"textCase", stringEnumProperty("Letter case: none (as written or transcribed), upper, lower, capitalize; auto "
                                        "keeps the look's own. Applied at draw time, so the words keep their own case; "
                                        "plain captions bake it into the words instead and take auto, none, upper or "
                                        "lower.",
                                        {"auto", "none", "upper", "lower", "capitalize"})},
        {"borderWidth", boundedNumber("Outline width in canvas points, drawn over the glyph edge (CSS "
                                      "-webkit-text-stroke); 0 removes the outline.",
                                      0.0, 500.0)},
        {"textShadow", stringProperty("A CSS text-shadow list in canvas points, such as '2px 2px 4px rgba(0,0,0,0.8)', "
                                      "up to " +
                                      std::to_string(kTextShadowLayers) + " layers; 'none' removes every shadow.")},
        {"backgroundPadding", withDescription(paddingSchema(), "Space inside the text box in canvas points: one number, "
                                                               "or 1 to 4 in CSS order.")},
        {"backgroundRadius", boundedNumber("Corner radius of the text box in canvas points.", 0, 2000.0)},
        {"backgroundBorderColor", stringProperty("Hex color of a border around the text box; sent alone, it turns on a " +
                                                 std::to_string(kBoxBorderPoints) + " pt border.")},
        {"backgroundBorderWidth", boundedNumber("Width of the border around the text box in canvas points.", 0, 500.0)},
        {"gradient", withDescription(gradient, "A top-to-bottom gradient through the letters: 2 to 4 hex colors, or "
                                               "'none' for a flat color.")},
        {"emphasisWords", propertySchema("array", {.description = "Power words: every caption word matching one of "
                                                                  "these (ignoring case and punctuation) is drawn in "
                                                                  "emphasisColor. Replaces the list; [] clears it. Pick "
                                                                  "the words that carry the meaning.",
                                                   .items = propertySchema("string"),
                                                   .maxItems = 200})},
        {"emphasisColor", stringProperty("Hex color for the power words; a warm yellow when power words come without "
                                         "one.")},
        {"wrapWidth", boundedNumber("Captions wrap at this share of the frame's width and stack into lines: 0.2 to 1, "
                                    "or 0 for one line, as the web captions do.",
                                    0, 1.0)},
        {"outlineOutside", booleanProperty("Draws the outline outside and beneath the letters, so a thick outline stays "
                                           "clean (the trending bold look).")}};
}

Schema liveWordStyleProperties() {
    return Schema{
        {"activeBackgroundColor", stringProperty("liveWord only. Hex fill of the plate behind the active word; 'none' "
                                                 "removes it.")},
        {"activePadding", withDescription(paddingSchema(), "liveWord only. Space between the active word and its plate "
                                                           "in canvas points: one number, or 1 to 4 in CSS order. It is "
                                                           "part of the word's box, so neighbouring words move apart.")},
        {"activeRadius", boundedNumber("liveWord only. Corner radius of the active word's plate in canvas points.", 0,
                                       2000.0)},
        {"activeScale", boundedNumber("liveWord only. How large the active word draws next to the others; 1.2 is 20% "
                                      "larger.",
                                      0.25, 4.0)},
        {"popAmount", boundedNumber("liveWord only. How far the active word overshoots as it arrives: 0.12 (the web's) "
                                    "grows it 12% and settles; 0 turns the pop off.",
                                    0.0, 1.0)},
        {"phraseFade", booleanProperty("liveWord only. Whether each new phrase fades in from 60% over 100 ms, as the "
                                       "web's do (true by default).")},
        {"highlightSpoken", booleanProperty("liveWord only. Words already spoken keep the highlight color, so the "
                                            "caption fills as it is read (karaoke).")},
        {"upcomingColor", stringProperty("liveWord only. Hex color for words not yet spoken, such as a dimmed white; "
                                         "'none' gives them the text color again.")},
        {"oneWord", booleanProperty("liveWord only. Shows only the spoken word, one at a time, where the caption "
                                    "sits.")},
        {"highlightShape", stringEnumProperty("liveWord only. The active word's highlight: a box behind it, or an "
                                              "underline bar.",
                                              {"box", "underline"})},
        {"highlightTilt", boundedNumber("liveWord only. How many degrees the highlight leans, clockwise, for a sticker "
                                        "or marker look.",
                                        -30.0, 30.0)}};
}

std::string motionPresetList(const std::vector<std::string>& presets) {
    std::string out;
    for (const auto& preset : presets) {
        std::string label = preset;
        for (const auto& choice : textMotionPresets())
            if (choice.id == preset) label = choice.name;
        if (!out.empty()) out += ", ";
        out += preset + " (" + label + ")";
    }
    return out;
}

Schema motionPresetProperty(const std::string& lead) {
    std::vector<std::string> whole;
    for (const auto& preset : wholeTextMotionPresets())
        if (preset != "none") whole.push_back(preset);
    const std::vector<std::string> wordByWord = {"liveWord", "wordFade", "wordRise", "wordPop",
                                                 "wordCycle", "wordColor", "wordBox"};
    std::vector<std::string> all;
    for (const auto& preset : textMotionPresets()) all.push_back(preset.id);
    return stringEnumProperty(lead + " For the whole text: " + motionPresetList(whole) +
                                  ". Word by word: " + motionPresetList(wordByWord) + ".",
                              all);
}

Schema captionLookProperty(bool plain) {
    std::vector<std::string> ids;
    std::string rendered;
    for (const auto& look : captionLooks()) {
        ids.push_back(look.id);
        if (!rendered.empty()) rendered += ", ";
        rendered += look.id + " (" + look.name + ")";
    }
    std::string description =
        "A Klavora caption look: first the web app's presets, then the trending short-form looks. " + rendered + ".";
    if (plain) {
        ids.push_back("plain");
        description += " plain makes sentence captions with no look.";
    }
    return stringEnumProperty(description, ids);
}

Schema captionPositionProperty() {
    return stringEnumProperty("Where captions sit: top and upper_third put the box's top at 10% and 25% of the frame, "
                              "center centers it, and lower_third and bottom put its bottom at 75% and 90%.",
                              {"top", "upper_third", "center", "lower_third", "bottom"});
}

Schema captionPositionYProperty() {
    return boundedNumber("Where captions sit, as a line down the frame from 0 (top) to 1 (bottom). The edge the "
                         "position holds goes on that line: the box's top for the top positions, its bottom for the "
                         "bottom ones, its center otherwise. Any height, not just the five named ones; combine it with "
                         "position to choose the edge.",
                         0, 1);
}

Schema styledProperties(Schema base, Schema extra) {
    return mergePropertySets({std::move(base), textStyleProperties(), liveWordStyleProperties(), std::move(extra)});
}

ToolDescriptor titlesAdd() {
    Schema base{{"trackIndex", integerProperty("An existing visual track. Leave it off every entry to add one new track "
                                               "on top.")},
                {"startFrame", integerProperty("The frame the title starts at.")},
                {"endFrame", integerProperty("The title fills [startFrame, endFrame). To title one clip exactly, copy "
                                             "its own two frames.")},
                {"content", stringProperty("The text. \\n starts a new line.")},
                {"transform", propertySchema("object", {.description = "The text box. Leave it out for a centered box "
                                                                       "that sizes itself; the center alone still sizes "
                                                                       "itself; all four fields pin the box.",
                                                        .properties = textBoxSchema()})}};
    Schema extra{{"animation", motionPresetProperty("The motion preset; 'none' removes it.")},
                 {"highlightColor", stringProperty("Hex color of the active word.")},
                 {"style", captionLookProperty(false)}};
    Schema entry = objectSchema(styledProperties(std::move(base), std::move(extra)), {"startFrame", "endFrame", "content"});
    return {
        ToolWireName::titlesAdd,
        "Adds text you write as clips of their own, over the picture. Each entry needs startFrame and endFrame (the "
        "title fills [startFrame, endFrame); copy a clip's frame pair to title exactly that clip) and content (\\n "
        "starts a new line), plus optional typography, colors, an animation, and a box. style dresses a title in one "
        "of Klavora's caption looks (its font, box, shadow and liveWord animation, placed where that look places "
        "captions); the other keys override it: fontWeight, letterSpacing, lineHeight, textCase, borderWidth and "
        "outlineOutside, textShadow, gradient, emphasisWords and emphasisColor, wrapWidth, the box's "
        "backgroundPadding, backgroundRadius, backgroundBorderColor and backgroundBorderWidth, and the live-word keys "
        "(activeBackgroundColor, activePadding, activeRadius, activeScale, popAmount, phraseFade, highlightSpoken, "
        "upcomingColor, oneWord, highlightShape, highlightTilt), which only draw under the liveWord animation. "
        "trackIndex is all or nothing: leave it off every entry and one new video track is added on top; set it on "
        "every entry to use existing visual tracks. Entries sharing a track cannot overlap in time, so text shown at "
        "the same moment needs a track per layer. transform is the box's normalized center and size: leave it out for "
        "a centered box that sizes itself, send just the center to place a self-sizing box, or send all four fields to "
        "pin it. Captions of speech come from captions_generate, not from here. Unknown keys are refused.",
        objectSchema({{"entries", propertySchema("array", {.description = "The titles to add.", .items = entry})}},
                     {"entries"})};
}

ToolDescriptor textEdit() {
    Schema base{{"clipIds", stringArrayProperty("The text clips to change. Optional when captionGroupId is sent.")},
                {"captionGroupId", stringProperty("A caption group's id, as timeline_read reports it.")},
                {"content", stringProperty("The new text. \\n starts a new line.")},
                {"transform", propertySchema("object", {.description = "Part or all of the text box; fields left out "
                                                                       "keep their values.",
                                                        .properties = textBoxSchema()})}};
    Schema extra{{"animation", motionPresetProperty("The motion preset; 'none' removes it.")},
                 {"highlightColor", stringProperty("Hex color of the active word.")},
                 {"style", captionLookProperty(false)},
                 {"position", captionPositionProperty()},
                 {"positionY", captionPositionYProperty()},
                 {"opacity", boundedNumber("The text's opacity from 0 to 1; for a caption group, every caption's.", 0, 1)}};
    return {
        ToolWireName::textEdit,
        "Restyles or rewrites text that already exists: single text clips through clipIds, or a whole caption group at "
        "once through captionGroupId (clipIds is then optional). It covers content (\\n starts a new line), font, "
        "size, fontWeight, bold and italic, letterSpacing, lineHeight, textCase, alignment, text color, outline color "
        "and borderWidth, textShadow (a CSS list; 'none' removes it), a box fill (backgroundColor) with "
        "backgroundPadding, backgroundRadius and a backgroundBorderColor/backgroundBorderWidth border, the active "
        "word's highlight color, the animation ('none' removes it), the live-word keys (activeBackgroundColor, "
        "activePadding, activeRadius, activeScale, popAmount, phraseFade, highlightSpoken for karaoke, upcomingColor, "
        "oneWord, highlightShape, highlightTilt), a gradient through the letters, power words (emphasisWords in "
        "emphasisColor; pick the words that carry the meaning), wrapWidth to stack lines, outlineOutside, opacity "
        "(which replaces any opacity keyframes, as in clips_adjust), and the box transform. style re-dresses the clips "
        "in a Klavora caption look, rebuilt for this canvas and moved to that look's position, with the call's other "
        "keys laid over it; naming the look a group already wears resets its custom changes but keeps its power "
        "words. position moves captions to top, upper_third, center, lower_third or bottom, keeping that edge in place "
        "as the box re-fits, and positionY puts the edge on any line from 0 (top) to 1 (bottom). A transform sent with "
        "style pins the fields it names over the look's own placement, so nudging just the center still lands where "
        "style and position put the caption; without style, position re-measures the box and positionY gives way to a "
        "transform. animation 'none' clears the motion while every other key in the call still applies. Changing a "
        "caption's content keeps the words it shares with the old text on their spoken timing. Content and typography "
        "changes re-fit the box, unless a transform in the same call pins it. Unknown keys are refused rather than "
        "ignored.",
        objectSchema(styledProperties(std::move(base), std::move(extra)))};
}

ToolDescriptor captionsGenerate() {
    Schema box = textBoxSchema();
    Schema base{
        {"language", stringProperty("Spoken language, BCP-47 (de-DE). Left out, the Mac's language; never detected or "
                                    "translated.")},
        {"transform", propertySchema("object", {.description = "Where the caption box sits; it sizes itself to each "
                                                               "caption's text.",
                                                .properties = Schema{{"centerX", box["centerX"]},
                                                                     {"centerY", box["centerY"]}}})},
        {"censorProfanity", booleanProperty("Masks profanity.")},
        {"maxWords", propertySchema("integer", {.description = "The most words one on-screen phrase holds; it only "
                                                               "shortens phrases. Left out, the look decides: four to "
                                                               "six by aspect ratio, or a trending look's own length.",
                                                .minimum = 1,
                                                .maximum = 50})},
        {"punctuation", stringEnumProperty("remove (the default) matches the web captions; keep keeps it. Needs a "
                                           "caption style.",
                                           {"remove", "keep"})},
        {"script", stringProperty("The words spoken, as written; captions show them timed by the speech. A line break "
                                  "or a spaced / ends a caption. Refused if the speech does not match.")}};
    Schema extra{{"animation", motionPresetProperty("The caption motion; liveWord is the web captions' look.")},
                 {"highlightColor", stringProperty("Hex color of the active word.")},
                 {"style", captionLookProperty(true)},
                 {"position", captionPositionProperty()},
                 {"positionY", captionPositionYProperty()},
                 {"opacity", boundedNumber("Every caption's opacity from 0 to 1, in place of the look's own.", 0, 1)},
                 {"replace", booleanProperty("true swaps every caption on the timeline for the new ones, in one undo "
                                             "step, like the Captions panel's Regenerate; false (default) adds another "
                                             "caption track.")}};
    return {
        ToolWireName::captionsGenerate,
        "Listens to the speech on the timeline and makes captions from it: transcription on device, one styled caption "
        "clip per on-screen phrase on a track of their own, the spoken word lit as it plays. It finds the speech by "
        "itself; nothing needs targeting. By default the captions match the Klavora web app: style names one of its "
        "caption looks (klavora when left out; plain makes sentence captions with no look), words are grouped by the "
        "web's rules (a caption breaks at a 1.2 s silence and past 20 characters, a phrase at a 180 ms pause, four to "
        "six words per phrase depending on the aspect ratio, fewer in portrait) unless maxWords caps them, punctuation "
        "is removed as the web's recognizer removes it (punctuation keep keeps it), and the liveWord animation lights "
        "the active word, optionally on a plate (activeBackgroundColor, activePadding, activeRadius) and larger "
        "(activeScale), popping as it arrives (popAmount) while each phrase fades in (phraseFade). Beyond the web's "
        "looks, style offers the trending short-form looks (bold_pop, power_words, karaoke, one_word, pill, popline, "
        "highlighter, stacked and more), each with the phrase length it is built for when maxWords is left out, and a "
        "long run split evenly so no phrase is left with one stray word. Their options are keys of their own too: "
        "highlightSpoken, upcomingColor, oneWord, highlightShape, highlightTilt, gradient, emphasisWords, "
        "emphasisColor, wrapWidth, outlineOutside. power_words and bold_pop color the power words given in "
        "emphasisWords; pick the words that carry the meaning. position sets captions at top, upper_third, center, "
        "lower_third or bottom, and positionY on any line in between; plain captions sit by their center, so they take "
        "positionY but refuse position and punctuation. replace takes every existing caption off and puts the new ones "
        "on a fresh caption track at the top, in one undo step. Every other key overrides the look: font, size, "
        "fontWeight, bold and italic, letterSpacing, lineHeight, text color, outline color and borderWidth, "
        "textShadow, a box fill with backgroundPadding, backgroundRadius and a "
        "backgroundBorderColor/backgroundBorderWidth border, the active word's highlight color, alignment, textCase, "
        "another animation, and censorProfanity to mask profanity. transform takes only a center (centerX, centerY); "
        "each axis sent replaces just that axis, and centerY cannot join position or positionY. Each caption's box "
        "sizes itself to its text. Reply: the caption group summary (captionGroupId, clipCount, frameRange, the shared "
        "style, textPreview); to restyle later, hand that captionGroupId to text_edit. language specifies the spoken "
        "language as a BCP-47 tag, for example de-DE; left out, the Mac's own language is assumed rather than "
        "detected, so set it whenever the speech is in another language. Captions are written in the language spoken; "
        "nothing is translated.",
        objectSchema(styledProperties(std::move(base), std::move(extra)))};
}

}  // namespace

const std::vector<ToolDescriptor>& textDescriptors() {
    static const std::vector<ToolDescriptor> group = {titlesAdd(), textEdit(), captionsGenerate()};
    return group;
}

}  // namespace klavora::editor
