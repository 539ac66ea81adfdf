// The third group: placing, moving, cutting, adjusting, arranging and masking clips, tracks and undo.

#include "KlavoraEditor/agent/catalogue/ToolDescriptor.h"
#include "KlavoraEditor/agent/catalogue/ToolVocabulary.h"
#include "KlavoraEditor/core/model/BlendMode.h"
#include "KlavoraEditor/core/model/Interpolation.h"
#include "KlavoraEditor/core/model/Transition.h"

namespace klavora::editor {
namespace {

Schema numberArray(const std::string& description) {
    return propertySchema("array", {.description = description, .items = propertySchema("number")});
}

Schema objectArray(const std::string& description, Schema item) {
    return propertySchema("array", {.description = description, .items = std::move(item)});
}

ToolDescriptor clipsPlace() {
    Schema entry = objectSchema(
        {{"mediaRef", stringProperty("The asset id from media_list, or a timelineId to nest.")},
         {"trackIndex", integerProperty("Optional 0-based track. Leave it off every entry to have the batch create one "
                                        "shared track per kind, video and audio.")},
         {"startFrame", integerProperty("The project frame the clip starts at.")},
         {"endFrame", integerProperty("Exclusive project end frame for an exact [startFrame, endFrame) placement. "
                                      "Useful for filling a measured gap or setting an image's duration. Cannot be "
                                      "combined with source.")},
         {"source", numberArray("Source interval [startSeconds, endSeconds], in the seconds reported by media_view. "
                                "For an image, the interval sets display duration. Omission uses the whole asset. "
                                "Choose this or endFrame, never both.")}},
        {"mediaRef", "startFrame"});
    return {ToolWireName::clipsPlace,
            "Place media on the timeline as one atomic, undoable batch. entries must supply mediaRef and startFrame. "
            "Choose at most one duration form: source selects [startSeconds, endSeconds] from the original asset, or "
            "endFrame sets the exact project interval [startFrame, endFrame). For images, source determines display "
            "duration. Omitting both uses the asset's full duration. Use endFrame for a frame-exact gap fill from "
            "timeline_read. Placement overwrites occupied frames by trimming, splitting or removing existing clips on "
            "the destination track, matching a UI drop. Track assignment: include trackIndex on every entry to use "
            "existing tracks, or omit it on every entry to create one shared video track and one shared audio track "
            "for the batch. Mixed explicit and omitted trackIndex values are refused. Visual assets require visual "
            "tracks; audio assets require audio tracks. Video with sound creates linked audio, reusing an audio track "
            "where possible. Nested timelines: mediaRef may be a timelineId. It becomes a sequence clip with linked "
            "audio when present; duration defaults to the nested timeline's full length and source/endFrame work as "
            "for video. Empty timelines and nesting cycles are refused. Any invalid entry rejects the entire batch.",
            objectSchema({{"entries", objectArray("The clips to place. Every entry is checked before anything changes, "
                                                  "so one bad entry refuses the call and nothing is left half done.",
                                                  entry)}},
                         {"entries"})};
}

ToolDescriptor clipsSplice() {
    Schema entry = objectSchema(
        {{"mediaRef", stringProperty("The asset id from media_list, or a timelineId.")},
         {"source", numberArray("Choose [startSeconds, endSeconds] of the original asset, or the display interval for "
                                "an image. Omit to use the whole asset. This is an alternative to durationFrames.")},
         {"durationFrames", integerProperty("Exact entry duration in project frames. Entries are placed "
                                            "consecutively, so this is a length rather than a timeline position. Do "
                                            "not also provide source.")}},
        {"mediaRef"});
    return {ToolWireName::clipsSplice,
            "Inserts assets at one frame and pushes everything after it along to make room, rather than overwriting "
            "the way clips_place does. Entries follow one another from atFrame, entry[0] first, and the push, their "
            "total length, applies to the target track, to every sync-locked track, and to the audio track that takes "
            "any new linked audio, which keeps each clip level with its sound. As with clips_place, a video with sound "
            "brings a linked audio clip. Each entry names a mediaRef plus at most one of source ([startSeconds, "
            "endSeconds] in source seconds, or a still's display time) or durationFrames (an exact length in project "
            "frames; spliced entries own a length, not a position). trackIndex is required, since pushing needs an "
            "existing track; placing into empty space is clips_place's job. A timelineId works as a mediaRef too, "
            "splicing in a nested timeline. One undo step, and one bad entry refuses the whole call.",
            objectSchema(
                {{"trackIndex", integerProperty("The 0-based track from timeline_read to insert into and push along.")},
                 {"atFrame", integerProperty("Insertion point in project frames. On tracks affected by the insert, "
                                             "clips beginning here or later shift by the combined duration of the "
                                             "inserted entries.")},
                 {"entries", objectArray("The clips to insert, laid end to end from atFrame. Checked before anything "
                                         "changes, so one bad entry refuses the call.",
                                         entry)}},
                {"trackIndex", "atFrame", "entries"})};
}

ToolDescriptor clipsMove() {
    Schema move = objectSchema(
        {{"clipId", stringProperty("The clip to move.")},
         {"toTrack", integerProperty("The 0-based track it moves to. Left out, the clip stays where it is on that "
                                     "axis.")},
         {"toFrame", integerProperty("The new start frame. Left out, the clip keeps its start.")}},
        {"clipId"});
    return {ToolWireName::clipsMove,
            "Reposition clips through moves, with one undo step for the call. Each move identifies clipId and supplies "
            "toFrame, toTrack or both. toFrame is the new project start frame; toTrack must accept that clip's media "
            "kind. Destination overlaps are resolved by trimming, splitting or deleting existing clips, as with "
            "clips_place. Linked partners receive the same time displacement, preserving J-cut and L-cut offsets. A "
            "track change affects only the named clip, not its partner. Two requested moves that would overlap each "
            "other on the same track are refused.",
            objectSchema({{"moves", objectArray("One move per clip. Each needs toTrack, toFrame, or both.", move)}},
                         {"moves"})};
}

ToolDescriptor clipsDelete() {
    return {ToolWireName::clipsDelete,
            "Remove clipIds in one undoable operation. Linked video and audio are treated as a unit: selecting either "
            "member for deletion also deletes its partner, as in the editor UI.",
            objectSchema({{"clipIds", stringArrayProperty("The clips to delete.")}}, {"clipIds"})};
}

ToolDescriptor tracksEdit() {
    Schema reorder = objectSchema(
        {{"trackId", stringProperty("The stable trackId from timeline_read.")},
         {"index", integerProperty("The track to move, as a 0-based index in the current order.")},
         {"to", integerProperty("The exact destination index, inside the same zone.")}},
        {"to"});
    Schema set = objectSchema(
        {{"trackId", stringProperty("The stable trackId from timeline_read.")},
         {"index", integerProperty("The track to change, as a 0-based index in the current order.")},
         {"muted", booleanProperty("Silences the track, or brings its sound back.")},
         {"hidden", booleanProperty("Takes a video track out of the picture, or puts it back.")},
         {"syncLocked", booleanProperty("Whether ripple edits carry this track along.")}});
    Schema removeItem{
        {"anyOf", Schema::array({propertySchema("integer"),
                                 propertySchema("object", {.properties = Schema{{"trackId", propertySchema("string")},
                                                                                {"index", propertySchema("integer")}}})})}};
    return {ToolWireName::tracksEdit,
            "Maintains tracks in one undoable call: reorder the stack, change a track's settings, delete tracks with "
            "their clips. Name a track by its stable trackId from timeline_read when you can; a plain index means the "
            "order as this call was sent. Order: index 0 draws on top, and a reorder's destination (to) stays inside "
            "the track's own zone, video among video and audio among audio. Settings: hidden takes a video track out "
            "of the picture, muted silences a track, and syncLocked decides whether ripple edits carry the track "
            "along. The three lists run in order, reorder then set then remove, and the reply lists what changed and "
            "the resulting track order.",
            objectSchema(
                {{"reorder", objectArray("Moves, applied in the order given. This is how to fix stacking, raising a "
                                         "corner window's track to index 0 for instance.",
                                         reorder)},
                 {"set", objectArray("Setting changes, one entry per track.", set)},
                 {"remove", objectArray("Tracks to delete with every clip on them. Prefer {trackId}; a bare number is "
                                        "still read as a current index.",
                                        removeItem)}})};
}

ToolDescriptor clipsCut() {
    Schema split = objectSchema(
        {{"clipId", stringProperty("The clip to cut.")},
         {"atFrame", integerProperty("The project frame to cut at, strictly after the clip's start and before its "
                                     "end.")}},
        {"clipId", "atFrame"});
    return {ToolWireName::clipsCut,
            "Split clips without changing timeline duration, positions or media coverage. For known clip ids, send "
            "splits containing {clipId, atFrame}. Alternatively, send trackIndex and frames to cut the clips covering "
            "those project frames. Use one addressing form per call. transcript_read and timeline_read provide "
            "suitable project-frame positions. Every cut must be strictly inside a clip. Multiple cuts in one original "
            "clip are supported in the same call; later cuts resolve against the resulting pieces, and duplicate frame "
            "requests are ignored. A linked video/audio pair is split at the same frame, with its right-hand pieces "
            "linked to each other. Any invalid cut point rejects the whole operation. To remove a span and close the "
            "resulting gap, use timeline_extract instead.",
            objectSchema({{"splits", objectArray("Explicit cuts, each a {clipId, atFrame} pair.", split)},
                          {"trackIndex", integerProperty("The track to cut, together with frames.")},
                          {"frames", integerArrayProperty("The project frames to cut at on trackIndex; each lands on "
                                                          "the clip that covers it.")}})};
}

ToolDescriptor timelineExtract() {
    Schema range = propertySchema("array", {.items = propertySchema("number"), .minItems = 2, .maxItems = 2});
    return {ToolWireName::timelineExtract,
            "Remove content ranges and close the resulting gaps in one undoable edit. Collect the intended removals "
            "into one request rather than manually chaining split, delete and move operations. Addressing: trackIndex "
            "selects a track, with ranges in project frames and units set to frames. Those ranges may cross several "
            "clips and can use transcript_read word positions directly. clipId instead limits removals to that clip's "
            "used range; ranges are clamped to it, and units may be frames or seconds. Seconds mean original source "
            "time, as returned by media_view without clipId. Overlapping ranges are merged. Linked video and audio "
            "lose the same spans. Subsequent clips move earlier, and other sync-locked tracks shift to preserve "
            "alignment without losing any of their content. If a locked track cannot shift legally, for example "
            "because content would cross frame zero, the entire edit is refused and the reply names that track. "
            "Inspect its index in timeline_read and, only if it should stay stationary, include it in "
            "ignoreSyncLockedTracks. The successful reply contains the edited track's resulting clips, so another read "
            "is unnecessary.",
            objectSchema(
                {{"trackIndex", integerProperty("Cuts project-frame ranges across all the clips they touch on this "
                                                "track at once. Take it from transcript_read's clips. Not with clipId; "
                                                "units has to be frames.")},
                 {"clipId", stringProperty("Cuts ranges inside this one clip, clamped to what it shows. Not with "
                                           "trackIndex.")},
                 {"ranges", objectArray("The spans to take out, each [start, end] with end after start, in the units "
                                        "below.",
                                        range)},
                 {"units", stringEnumProperty("How ranges are read. frames (the default) are project frames, the unit "
                                              "transcript_read and media_view with a clipId use. seconds are source "
                                              "seconds and work only with clipId.",
                                              {"seconds", "frames"})},
                 {"ignoreSyncLockedTracks",
                  integerArrayProperty("Track indices exempt from sync-lock movement for this request. These tracks "
                                       "retain their frame positions. Use only after reviewing a named-track refusal "
                                       "and deciding that its content should remain stationary while the selected "
                                       "track is cut.")}},
                {"ranges"})};
}

std::vector<std::string> speedPresetIds() {
    std::vector<std::string> out;
    for (const auto& preset : speedCurvePresets())
        if (preset.id != "custom") out.push_back(preset.id);
    return out;
}

std::string speedPresetDescription() {
    std::string list;
    for (const auto& preset : speedCurvePresets()) {
        if (preset.id == "custom") continue;
        if (!list.empty()) list += "; ";
        list += preset.id + " = " + preset.name;
    }
    return "Choose a preset by id: " + list + ". If points are also supplied, preset takes priority.";
}

ToolDescriptor clipsAdjust() {
    std::vector<std::string> blendModes;
    for (auto mode : kAllBlendModes) blendModes.emplace_back(blendModeString(mode));
    Schema point = objectSchema(
        {{"t", propertySchema("number", {.description = "Where the point sits along the clip's SOURCE: 0 is the first "
                                                        "source frame shown and 1 the last. The first and last points "
                                                        "are pinned to 0 and 1.",
                                         .minimum = 0,
                                         .maximum = 1})},
         {"rate", propertySchema("number", {.description = "The playback rate at t.", .minimum = 0.01, .maximum = 1000.0})}},
        {"t", "rate"});
    Schema speedCurve = propertySchema(
        "object",
        {.description = "A variable-speed ramp across the clip's source, like CapCut's Curve. Send `preset` for a named "
                        "shape or `points` to draw one. `{\"points\": []}` removes the ramp and leaves the clip at its "
                        "average rate; leaving the key out keeps the current ramp. `speed` becomes the ramp's average "
                        "and the length rescales to match, under the same in-place, no-ripple rules as plain `speed`. "
                        "Playback follows the ramp in up to 48 constant-rate slices, and xml and fcpxml exports flatten "
                        "it to the average.",
         .properties = Schema{
             {"preset", stringEnumProperty(speedPresetDescription(), speedPresetIds())},
             {"points", propertySchema("array", {.description = "Ramp control points, at least 2, or [] to remove the "
                                                                "ramp. The rate changes in a straight line from each "
                                                                "point to the next.",
                                                 .items = point,
                                                 .minItems = 0,
                                                 .maxItems = 32})}}});
    Schema transform = propertySchema(
        "object",
        {.description = "One clip's placement, never a split screen, corner window or grid (those are canvas_arrange). "
                        "Any of centerX, centerY, width, height, flipHorizontal, flipVertical; fields left out keep "
                        "their values.",
         .properties = Schema{{"centerX", propertySchema("number")},
                              {"centerY", propertySchema("number")},
                              {"width", propertySchema("number", {.exclusiveMinimum = 0})},
                              {"height", propertySchema("number", {.exclusiveMinimum = 0})},
                              {"flipHorizontal", booleanProperty("Mirrors the clip left to right.")},
                              {"flipVertical", booleanProperty("Mirrors the clip top to bottom.")}}});
    return {
        ToolWireName::clipsAdjust,
        "Writes one set of plain clip properties to every clip in clipIds, as one undoable action: durationFrames, "
        "trimStartFrame, trimEndFrame, speed, speedCurve, preservesPitch, volume, opacity, transform, blendMode. Clips "
        "that need different values need separate calls. Neighbouring tools: split screens, corner windows and grids "
        "belong to canvas_arrange, never to a transform here; timeline position is clips_move; animation is "
        "clips_animate; text and typography are text_edit. Setting volume or opacity here removes any keyframes on "
        "that property. Trims: trimStartFrame and trimEndFrame are offsets into the SOURCE, counted in project frames, "
        "not timeline positions, and turning a timeline frame into a trim by arithmetic only holds at a constant rate; "
        "a ramped clip's rate changes along it, so a hand-computed offset lands on the wrong content. For cuts tied to "
        "the transcript use transcript_cut or timeline_extract, which map through each clip's real rate. Speed: 1 is "
        "normal, from 0.01x to 1000x, the range of the editor's own Speed control. The clip's length on the timeline "
        "rescales in place without rippling, and growth into a neighbour is refused, so move the neighbour first or "
        "send durationFrames in the same call. speedCurve: a ramp across the clip's source, from a named preset "
        "(montage, hero, bullet, jumpCut, flashIn, flashOut; a preset wins over points) or 2 to 32 {t, rate} points, t "
        "running 0 to 1 along the source with both ends pinned. {\"points\": []} removes a ramp, and leaving "
        "speedCurve out keeps whatever is there. The ramp's average becomes the clip's speed, playback follows its "
        "shape in up to 48 constant-rate slices, and xml and fcpxml exports flatten it to that average. "
        "preservesPitch: true by default; false lets pitch rise and fall with speed, like tape, on this clip's own "
        "audio only, and changes no timing. Linked partners: timing fields carry over to a linked partner so audio and "
        "video stay together (trim and speed skip a linked text partner); volume, opacity, transform and blendMode "
        "touch only the clips named. transform: for an occasional nudge of one clip, normalized 0 to 1 canvas values "
        "centerX, centerY, width and height, merged field by field, plus flipHorizontal and flipVertical to mirror it. "
        "blendMode: video and image clips only (refused on text and audio); how the clip mixes with the tracks below, "
        "from the Premiere and Photoshop set normal, darken, multiply, colorBurn, lighten, screen, colorDodge, "
        "overlay, softLight, hardLight, difference, exclusion, hue, saturation, color, luminosity, where normal "
        "removes any blend.",
        objectSchema(
            {{"clipIds", stringArrayProperty("The clips to change. Every value in the call applies to all of them.")},
             {"durationFrames", integerProperty("The clip's new length in frames.")},
             {"trimStartFrame",
              propertySchema("integer",
                             {.description = "A SOURCE offset, not a timeline frame: how much of the source's start is "
                                             "trimmed away, counted in PROJECT frames at the timeline's fps (the unit "
                                             "of startFrame and durationFrames), never the source file's own rate. "
                                             "Converting a timeline frame into a trim by hand only works at a CONSTANT "
                                             "rate; on a ramped clip the rate varies, so a hand-computed offset lands "
                                             "on different content. For transcript-anchored cuts use transcript_cut or "
                                             "timeline_extract, which follow each clip's real rate.",
                              .minimum = 0,
                              .maximum = 100000000})},
             {"trimEndFrame",
              propertySchema("integer",
                             {.description = "A SOURCE offset, not a timeline frame: how much of the source's end is "
                                             "trimmed away, counted in PROJECT frames at the timeline's fps, never the "
                                             "source file's own rate. The caution on trimStartFrame applies here too: "
                                             "a hand-converted frame is only right at a CONSTANT rate. For "
                                             "transcript-anchored cuts use transcript_cut or timeline_extract.",
                              .minimum = 0,
                              .maximum = 100000000})},
             {"speed",
              propertySchema("number",
                             {.description = "Playback rate, 1 by default, from 0.01x to 1000x, the range of the "
                                             "editor's own Speed control. Above 1 is faster, below 1 slower. The clip's "
                                             "length rescales to keep the same source (2x halves its frames) unless "
                                             "durationFrames sets the length in the same call. The clip resizes IN "
                                             "PLACE and nothing ripples, so a longer clip that would run into its "
                                             "neighbour is refused: move the next clip with clips_move first, or send "
                                             "durationFrames.",
                              .minimum = 0.01,
                              .maximum = 1000.0})},
             {"speedCurve", speedCurve},
             {"preservesPitch", booleanProperty("true by default, so retimed audio keeps its pitch. false lets pitch "
                                                "follow speed, like tape. Only this clip's own audio changes, and no "
                                                "timing moves.")},
             {"volume", numberProperty("Gain: 0 silent, 1 as recorded, up to 5.62 (+15 dB). Removes volume "
                                       "keyframes.")},
             {"audioPan", propertySchema("number", {.description = "Audio clips: -1 left, 0 centered, 1 right. Playback "
                                                                   "and export share the same balance.",
                                                    .minimum = -1,
                                                    .maximum = 1})},
             {"audioCrossfadeFrames",
              propertySchema("integer", {.description = "Incoming audio clip's independent crossfade. Needs an adjacent "
                                                        "outgoing audio clip with enough source tail. Zero removes it.",
                                         .minimum = 0})},
             {"opacity", numberProperty("Opacity from 0.0 to 1.0. Removes any opacity keyframes on the clip.")},
             {"transform", transform},
             {"blendMode", stringEnumProperty("Blend a video or image clip with lower tracks. normal is the default and "
                                              "clears any special blending. Available modes: darken, multiply, "
                                              "colorBurn, lighten, screen, colorDodge, overlay, softLight, hardLight, "
                                              "difference, exclusion, hue, saturation, color and luminosity. Audio and "
                                              "text clips do not accept blend modes.",
                                              blendModes)}},
            {"clipIds"})};
}

ToolDescriptor clipsAnimate() {
    std::vector<std::string> interpolations;
    for (auto interpolation : kAllInterpolations) interpolations.emplace_back(interpolationString(interpolation));
    Schema row = propertySchema(
        "array",
        {.items = Schema{{"anyOf", Schema::array({propertySchema("number"),
                                                  propertySchema("string", {.enumValues = interpolations})})}}});
    return {ToolWireName::clipsAnimate,
            "Set one animation property for clipId. keyframes replaces that property's entire animation; [] removes "
            "it. Frames are relative to the clip's start, so moving the clip moves its animation. A row is [frame, "
            "...values, interp?]. Interpolation is linear, hold or smooth (the default). Rows sort by frame, a "
            "repeated frame keeps its last row, and values must be finite. Property rows: volume uses [frame, gain], "
            "0...5.62 (+15 dB), times the clip's volume; opacity uses [frame, value], 0...1. rotation uses [frame, "
            "degrees], clockwise. position uses [frame, left, top] in normalized canvas coordinates for the clip's "
            "top-left, not its center; a full-frame clip starts at [0,0]. scale uses [frame, width, height] in canvas "
            "units, where 1 spans an axis; these are dimensions, not scale multipliers. crop uses [frame, top, right, "
            "bottom, left], each an inset from 0 to 1 of the source. Animated position, scale and rotation replace the "
            "static transform. Text takes opacity only.",
            objectSchema(
                {{"clipId", stringProperty("The clip to animate.")},
                 {"property", stringEnumProperty("The property whose keyframe track this call replaces.",
                                                 {"volume", "opacity", "rotation", "position", "scale", "crop"})},
                 {"keyframes", objectArray("The new keyframe rows; [] clears the track. Each property's row shape is "
                                           "in the tool description.",
                                           row)}},
                {"clipId", "property", "keyframes"})};
}

ToolDescriptor canvasArrange() {
    std::vector<std::string> layouts;
    for (const auto& layout : canvasLayouts()) layouts.push_back(layout.name);
    Schema slot = objectSchema(
        {{"slot", stringProperty("Which slot this entry fills, named as the layout names it: 'left', 'corner', "
                                 "'top_right' and so on.")},
         {"mediaRef", stringProperty("The media_list asset to place in this slot. mediaRef or clipIds, not both.")},
         {"clipIds", stringArrayProperty("Existing clip ids to reframe in this slot. A list can cover consecutive takes "
                                         "on one track. Every referenced clip receives this slot's transform and crop. "
                                         "Choose clipIds or mediaRef. Clips assigned to different slots cannot overlap "
                                         "on the same track.")},
         {"anchor", stringEnumProperty("Choose a crop focus using a named edge or corner; the default is center. "
                                       "anchorX and anchorY allow finer positioning and override the corresponding "
                                       "part of this choice.",
                                       {"center", "top", "bottom", "left", "right", "top_left", "top_right",
                                        "bottom_left", "bottom_right"})},
         {"anchorX", numberProperty("Choose which horizontal portion remains visible when the source is cropped: 0 "
                                    "favors the left edge, 1 the right, and 0.5 centers it. Overrides anchor "
                                    "horizontally. Has no effect when the slot requires no horizontal cropping.")},
         {"anchorY", numberProperty("Choose which vertical portion remains visible when the source is cropped: 0 "
                                    "favors the upper edge, 1 the lower, and 0.5 centers it. For an object near the "
                                    "bottom of the image, try 0.7 and inspect the result. Overrides anchor vertically; "
                                    "irrelevant when no vertical cropping is needed.")}},
        {"slot"});
    return {ToolWireName::canvasArrange,
            "Arrange multiple sources using a layout and its slots. The tool calculates slot transforms and crops. "
            "Placement mode: every slot supplies mediaRef from media_list; startFrame defaults to 0 and endFrame is "
            "required. Each slot creates its own video track over that interval, with linked audio for video sources. "
            "Corner windows are placed above the stage. Reframe mode: every slot supplies clipIds already in the edit. "
            "Each referenced clip receives the slot's transform and crop while retaining its timing and track; "
            "existing track order controls which layer is on top. Supply all layout slots and use a single mode "
            "throughout the request. Fit policy: fill covers the slot without stretching and crops excess image area; "
            "fit shows the full source with bars when necessary, useful for screen captures whose controls must remain "
            "visible. Crop focus: anchor chooses center, top, bottom, left, right or a named corner. anchorX and "
            "anchorY provide independent 0...1 biases; for a product positioned near the right edge, try anchorX 0.7 "
            "and review the result. Call again with clipIds to refine framing without placing new clips. Layout "
            "definitions: " +
                canvasLayoutSummary() + " Corner layouts reserve a small overlay window over the stage.",
            objectSchema(
                {{"layout", stringEnumProperty("The layout to use.", layouts)},
                 {"slots", objectArray("Provide one entry per layout slot. Each entry supplies slot plus either mediaRef "
                                       "to place media, or clipIds to reframe existing clips. All entries must use the "
                                       "same mode.",
                                       slot)},
                 {"startFrame", integerProperty("Placement only (mediaRef slots): the project frame the layout starts "
                                                "at, 0 by default.")},
                 {"endFrame", integerProperty("Placement only (mediaRef slots): the new clips fill [startFrame, "
                                              "endFrame). Required when placing.")},
                 {"fit", stringEnumProperty("fill, the default, crops to cover the slot while preserving aspect ratio. "
                                            "fit preserves the complete source image and adds bars when its shape "
                                            "differs from the slot.",
                                            {"fill", "fit"})}},
                {"layout", "slots"})};
}

ToolDescriptor transitionPlace() {
    std::vector<std::string> kinds;
    for (auto kind : kAllTransitionKinds) kinds.emplace_back(transitionKindString(kind));
    kinds.emplace_back("none");
    return {ToolWireName::transitionPlace,
            "Puts a transition on a cut, or takes one off with kind 'none'. Ownership is the thing to get right: a "
            "transition belongs to the INCOMING clip, the second of the pair, the one the cut leads INTO, and it plays "
            "over that clip's first durationFrames (15 by default), which cannot exceed the clip's length. Kinds: "
            "crossDissolve (the default), dipToBlack, dipToWhite, blurDissolve, push, linearWipe, whipPan, crossZoom. "
            "params depend on the kind, so send only the keys it has: direction 0 left, 1 right, 2 up, 3 down; feather "
            "0 to 0.25; blur 0 to 80 pixels; intensity 0.25 to 2. Nothing on the timeline is retimed. The render "
            "borrows frames of the outgoing clip from just past the cut, so video from a file needs source frames "
            "there (handles); stills and solid-color clips make their own. With no handles at all, the incoming clip "
            "still animates in over the track below, and the reply notes that single-sided fallback. One undo step.",
            objectSchema(
                {{"clipIds", stringArrayProperty("The incoming clips to put the transition on: the clip AFTER each "
                                                 "cut.")},
                 {"kind", stringEnumProperty("The transition to apply; 'none' removes the one there. crossDissolve by "
                                             "default.",
                                             kinds)},
                 {"durationFrames", propertySchema("integer", {.description = "How long the transition runs in timeline "
                                                                              "frames, 15 by default. It has to fit "
                                                                              "inside the incoming clip, and the render "
                                                                              "is limited to the handles the outgoing "
                                                                              "clip has.",
                                                               .minimum = 1})},
                 {"params", propertySchema("object", {.description = "Optional numbers for the chosen kind. Send only "
                                                                     "keys that kind has.",
                                                      .additionalProperties = propertySchema("number")})}},
                {"clipIds"})};
}

ToolDescriptor clipsMask() {
    std::vector<std::string> shapes = {"rectangle", "ellipse", "none"};
    return {ToolWireName::clipsMask,
            "Limits what shows of a clip to a rectangle or an ellipse: everything outside is hidden, or, when "
            "inverted, everything inside; shape 'none' removes the mask. Good for a vignette-like isolation, "
            "spotlighting part of the frame, hiding something in a corner, or shaping an inset. Geometry is in the "
            "CLIP'S OWN frame, not the canvas: centerX, centerY, width and height run 0 to 1 with (0, 0) at the clip's "
            "top-left, so the mask moves with the clip's transform and survives a resolution change. The mask applies "
            "AFTER the clip's effects, so a blur or grade cannot spill past it (Drop Shadow and Movement Blur come "
            "after it and follow its outline), and the result then composites over the tracks below. Calls MERGE into "
            "the existing mask, so send only what you mean to change. feather softens the edge, as 0 to 1 of the "
            "shape's smaller half-axis, and cornerRadius rounds a rectangle's corners on the same scale (at width and "
            "height 1, the whole frame's); strength sets how fully the masked area disappears, 1 completely and 0 not "
            "at all. A mask is not a crop: a crop trims the frame's rectangle, while a mask can be an ellipse, rounded, "
            "feathered, or inverted. One undo step.",
            objectSchema(
                {{"clipIds", stringArrayProperty("The visual clips to mask.")},
                 {"shape", stringEnumProperty("The mask's shape; 'none' removes it. rectangle by default.", shapes)},
                 {"centerX", numberProperty("The shape's center across the clip's frame, 0 to 1 (0.5 by default).")},
                 {"centerY", numberProperty("The shape's center down the clip's frame, 0 to 1 (0.5 by default).")},
                 {"width", numberProperty("The shape's width as a share of the clip's frame, 0 to 1 (0.5 by default).")},
                 {"height", numberProperty("The shape's height as a share of the clip's frame, 0 to 1 (0.5 by "
                                           "default).")},
                 {"feather", numberProperty("Edge softness, 0 to 1 of the shape's smaller half-axis (0 by default).")},
                 {"inverted", booleanProperty("Hides what is INSIDE the shape instead of what is outside.")},
                 {"strength", numberProperty("How completely the masked area is hidden, 0 to 1 (1 by default).")},
                 {"cornerRadius", numberProperty("Rounds a rectangle's corners, 0 to 1 of the shape's smaller half-axis "
                                                 "(0 by default).")}},
                {"clipIds"})};
}

ToolDescriptor clipsReplace() {
    return {ToolWireName::clipsReplace,
            "Replace Media for clips already in the cut: points them at another library asset and keeps everything "
            "else (position, length, speed and ramp, volume, fades, transform, crop, grade, effects, mask, keyframes, "
            "transitions, links) as one undo step. mediaRef comes from media_list and must match each clip's kind "
            "(video, audio or image), be finished importing, and be online. Refused: titles, captions, nested "
            "timelines, and animation clips from earlier builds. trim keep (the default, as the menu does) holds each "
            "clip's source offsets, for a re-render of the same shot; reset plays the new media from its first frame "
            "and keeps linked audio in sync: whichever starts earliest in the source takes the first frame, so a "
            "J-cut's sound starts there and its picture that many frames in. Length never changes, so a source too "
            "short to fill a clip is refused; shorten the clip with clips_adjust first. linkedAudio follow (the "
            "default) also switches linked audio playing the same file, and is refused when the new media has no "
            "sound; keep leaves that sound on the original file. Name the picture of an A/V pair, not its sound. "
            "clipIds may name several clips.",
            objectSchema(
                {{"clipIds", stringArrayProperty("Clips to point at the new media, from timeline_read. Name the picture "
                                                 "of an A/V pair; its linked sound follows.")},
                 {"mediaRef", stringProperty("The library asset that takes their place, from media_list.")},
                 {"trim", stringEnumProperty("keep (default): the same source offsets, as the menu keeps them. reset: "
                                             "the new media from its first frame. Length never changes; stills ignore "
                                             "it.",
                                             {"keep", "reset"})},
                 {"linkedAudio", stringEnumProperty("follow (default): linked audio playing the same file switches too. "
                                                    "keep: only the named clips change.",
                                                    {"follow", "keep"})}},
                {"clipIds", "mediaRef"})};
}

ToolDescriptor undo() {
    return {ToolWireName::undo,
            "Takes back the assistant's latest timeline edit (a cut, move, trim, split, or an added clip, title or "
            "caption), one step per call, newest first. For an edit that went too far: check first (transcript_read "
            "already reflects a cut's audio), undo if it took too much, then send it again with corrected ranges. Only "
            "this session's own edits qualify: the user's edits are never touched, and the call is refused when the "
            "latest change was not the assistant's. Afterwards the timeline is exactly as it was before that edit, so "
            "the ids and frames that edit returned no longer hold; re-read timeline_read or transcript_read before the "
            "next edit. Takes no arguments.",
            objectSchema()};
}

}  // namespace

const std::vector<ToolDescriptor>& clipDescriptors() {
    static const std::vector<ToolDescriptor> group = {
        clipsPlace(),   clipsSplice(),   clipsMove(),       clipsDelete(),     tracksEdit(),
        clipsCut(),     timelineExtract(), clipsAdjust(),   clipsAnimate(),    canvasArrange(),
        transitionPlace(), clipsMask(),  clipsReplace(),    undo()};
    return group;
}

}  // namespace klavora::editor
