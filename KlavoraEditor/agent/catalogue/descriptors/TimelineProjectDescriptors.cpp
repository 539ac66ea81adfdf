// The first group: reading the project, viewing frames, timelines, the project format and exports.

#include "KlavoraEditor/agent/catalogue/ToolDescriptor.h"
#include "KlavoraEditor/agent/catalogue/ToolVocabulary.h"

namespace klavora::editor {
namespace {

ToolDescriptor timelineRead() {
    return {ToolWireName::timelineRead,
            "Returns the project as it stands: canvas settings, every timeline, each track of the active timeline with "
            "its gaps, and every clip with its placement, linked audio, captions, effects, grade and retiming. When: "
            "once at the start of a session, and again only after a change you did not make; each edit's reply "
            "already reports what that edit changed. Frames: every clip range is [startFrame, endFrame) in project "
            "frames, the end excluded. Ids: clip ids feed the clip tools, and the stable trackId feeds tracks_edit. "
            "Retiming: `speed` is always the average rate; a ramped clip also reports `speedCurve`, and "
            "`preservesPitch: false` appears only when pitch follows speed. Captions: each caption group comes back as "
            "one summary whose `shared` block holds what its captions agree on. When captions that wrap onto more "
            "lines sit at different centers but keep one edge, that edge is reported as `positionY` (the text_edit "
            "key) instead of `transform.centerY`, and `typography.verticalAnchor` names the edge. Caption styling reads "
            "back under its stored names: `captionStyleId` is text_edit's style, `fillGradient` its gradient, "
            "`shadows` its textShadow, `box` its backgroundPadding, backgroundRadius and backgroundBorder* keys, and "
            "under `motion`, `activeFill` is activeBackgroundColor, `activeCornerRadius` activeRadius, `keepsSpoken` "
            "highlightSpoken, `plateShape` highlightShape and `plateTilt` highlightTilt. Window: startFrame and "
            "endFrame limit the read to clips that touch that span. captionDetail lists a group's caption clips one by "
            "one; ask for it only when a single caption clip is the target. Selection: when the user has something "
            "selected in this project's window, `selection` names it: clipIds (both halves of a linked pair), "
            "captionGroupIds, a selected gap as {track, startFrame, endFrame}, the marked range as {startFrame, "
            "endFrame} with the end excluded, and the library's mediaIds. `visible` is false when the user is not "
            "looking at this project's window, or the editor runs headless. No `selection` key means nothing is "
            "selected. Playhead: `currentFrame`. When the user says \"this clip\" or \"here\", read again; a "
            "one-frame window keeps that cheap.",
            objectSchema(
                {{"startFrame", integerProperty("Read-window lower bound in project frames. A clip is included when it "
                                                "intersects [startFrame, endFrame). Each track's totalClips still "
                                                "counts clips outside the window.")},
                 {"endFrame", integerProperty("Optional end of the read window, exclusive.")},
                 {"captionDetail", booleanProperty("Set true for individual caption rows: [clipId, startFrame, "
                                                   "endFrame, text]. Use a narrow frame window when working on one "
                                                   "caption instead of requesting every caption clip.")}})};
}

ToolDescriptor timelineView() {
    return {ToolWireName::timelineView,
            "Inspect the finished composition as images before deciding what to change next. The render includes the "
            "timeline's video layers, transforms, crop, opacity, masks, keyframes, titles and captions; media_view "
            "instead inspects the original asset. Sampling: startFrame selects one project frame. Supply endFrame to "
            "distribute maxFrames samples across [startFrame, endFrame), with the end excluded. startFrame must be "
            "within the timeline; endFrame is limited to its end. Results: each image carries a frame label in its "
            "upper-left corner, such as f240. Per-frame metadata identifies visible clips in top-to-bottom track "
            "order. A caption group appears once under captionGroupId. Use those ids to connect a visible object to "
            "the next edit.",
            objectSchema({{"startFrame", integerProperty("The project frame to render, 0 by default. Alone, it returns "
                                                         "one frame.")},
                          {"endFrame", integerProperty("Optional. Turns the call into a sample: maxFrames frames "
                                                       "spread evenly across [startFrame, endFrame).")},
                          {"maxFrames", integerProperty("How many frames a sampled span returns: 6 by default, 12 at "
                                                        "most.")}})};
}

ToolDescriptor timelineCreate() {
    return {ToolWireName::timelineCreate,
            "Create a timeline for another version or section of the project. The new timeline becomes active and the "
            "operation is undoable. Starting point: omit from for an empty timeline using the active timeline's fps "
            "and dimensions, or provide an existing timelineId to duplicate its tracks and clips. A copy leaves the "
            "source unchanged and assigns fresh clip and track ids; obtain those ids with timeline_read before editing "
            "the copy. Use separate timelines for a main edit, a short teaser or a reusable intro. Nesting: "
            "clips_place accepts the new timelineId as mediaRef and creates a sequence clip with mediaType "
            "'sequence'.",
            objectSchema({{"name", stringProperty("Optional display name. By default an empty timeline is called "
                                                  "'Timeline N' and a copy '<source> copy'.")},
                          {"from", stringProperty("Optional timelineId to copy. Leave it out for an empty timeline.")}})};
}

ToolDescriptor timelineActivate() {
    return {ToolWireName::timelineActivate,
            "Select the timeline that this session will read and edit. The editor window follows the selection. Get "
            "timelineId from media_list's timelines, or use a sequence clip's mediaRef to enter its nested timeline. "
            "Read timeline_read after this operation: clip and track ids from the previously active timeline cannot "
            "be used in the selected timeline.",
            objectSchema({{"timelineId", stringProperty("A timelineId from media_list, or a sequence clip's mediaRef.")}},
                         {"timelineId"})};
}

ToolDescriptor projectConfigure() {
    return {ToolWireName::projectConfigure,
            "Set the project format in one undoable edit. fps changes the frame rate and rescales existing clips' "
            "frame positions and durations. For canvas dimensions, choose either width plus height, or aspectRatio; "
            "sending both forms is refused. quality sets the short-edge resolution while preserving the current "
            "aspect ratio or the aspectRatio supplied in this call. Other combinations of these options are allowed. "
            "After a canvas change, clips with automatic fitting are fitted to the new dimensions.",
            objectSchema(
                {{"fps", integerProperty("Frames per second, 1 to 120. 24, 25, 30, 48, 50 and 60 are the usual rates.")},
                 {"width", integerProperty("Canvas width in pixels. Send it with height for an exact size; not with "
                                           "aspectRatio.")},
                 {"height", integerProperty("Canvas height in pixels. Send it with width for an exact size; not with "
                                            "aspectRatio.")},
                 {"aspectRatio", stringEnumProperty("Choose a canvas aspectRatio instead of supplying width and height. "
                                                    "Without quality, use the shape's standard dimensions; with "
                                                    "quality, size that shape at the requested resolution.",
                                                    offeredCanvasShapes())},
                 {"quality", stringEnumProperty("Set the canvas's shorter dimension to a preset resolution, preserving "
                                                "its aspect ratio. If aspectRatio is also supplied, use that shape. The "
                                                "1440p preset has a 1440-pixel short edge.",
                                                {"720p", "1080p", "1440p", "4K"})}})};
}

ToolDescriptor exportStart() {
    Schema range = propertySchema(
        "object",
        {.description = "Video/audio only. Half-open timeline range; omitted exports the whole timeline.",
         .properties = Schema{{"startFrame", propertySchema("integer", {.minimum = 0})},
                              {"endFrame", propertySchema("integer", {.description = "Must be greater than startFrame "
                                                                                     "and within the timeline.",
                                                                      .minimum = 1})}},
         .required = std::vector<std::string>{"startFrame", "endFrame"}});
    return {
        ToolWireName::exportStart,
        "Queues an export of the project, with the same outputs as the editor's Export window. mode picks the file: "
        "video (the default) renders with codec H.264, H.265, ProRes or HEVC 10-bit HDR at a resolution from 720p to "
        "4K, or Same as Timeline; audio writes WAV PCM or M4A AAC at 48 kHz stereo; range optionally limits "
        "video/audio to a half-open timeline frame range without changing fade timing; xml writes XMEML, which "
        "Premiere Pro opens directly and DaVinci Resolve reads through its XML import; fcpxml is the file Final Cut "
        "Pro prefers, and it also carries titles; klavora packs a self-contained .klproject; srt and vtt write the "
        "timeline's captions as a SubRip or WebVTT file, words and timing only, without titles or caption styling. "
        "The two exchange files, xml and fcpxml, carry cuts, retiming, audio, transforms, crop, opacity and "
        "keyframes, but no Klavora grade or effects. fcpxmlTarget='resolve' keeps working for existing Resolve calls, "
        "but send new Resolve handoffs as mode xml. Captions: captionGroupId picks the group an srt or vtt file holds "
        "(by default the topmost caption track's; the others are named in warnings), and wordTiming (vtt only) adds "
        "each word's start where word timings match. A timeline with no captions is refused. Destination: without "
        "outputPath, a file with an unused name lands in ~/Downloads; a path you send is overwritten if something is "
        "there, unless overwrite is false, which refuses instead (the Export window, by contrast, always picks an "
        "unused name). timelineId exports a timeline other than the active one; klavora mode refuses it, since a "
        "package holds every timeline. Reply: status started or queued, a jobId and the destination. From there "
        "export_status reports progress, warnings and results and can cancel, and an export started here also posts "
        "a system notification when it finishes or fails. Check: once a video export lands, the file is read in the "
        "background for black picture, gaps, sound that drops out or clips, and missing media, and export_status "
        "reports what it found; check false skips it. The check never delays an export, and it waits while another "
        "export renders or a project plays.",
        objectSchema(
            {{"mode", stringEnumProperty("Optional; video by default. audio for WAV/M4A sound. xml for Premiere Pro and "
                                         "DaVinci Resolve's XML import, fcpxml for Final Cut Pro, klavora for a "
                                         "self-contained package, srt or vtt for a caption file.",
                                         {"video", "audio", "xml", "fcpxml", "klavora", "srt", "vtt"})},
             {"codec", stringEnumProperty("Video mode only. Optional; H.264 by default.",
                                          {"H.264", "H.265", "ProRes", "HEVC 10-bit HDR"})},
             {"audioFormat", stringEnumProperty("Audio mode: WAV PCM or M4A AAC, 48 kHz stereo. Defaults to wav.",
                                                {"wav", "m4a"})},
             {"range", range},
             {"resolution", stringEnumProperty("Video mode only. Optional; Same as Timeline by default. 1440p is a 1440 "
                                               "px short edge (QHD).",
                                               {"720p", "1080p", "1440p", "4K", "Same as Timeline"})},
             {"outputPath", stringProperty("Absolute destination filename. If omitted, create an unused filename in "
                                           "~/Downloads. A supplied path without a suffix receives the selected output "
                                           "format's extension.")},
             {"overwrite", booleanProperty("Optional; false by default, which refuses rather than replace a file "
                                           "already at outputPath; true replaces it. The Export window never faces "
                                           "this, since it always picks an unused name.")},
             {"fcpxmlTarget", stringEnumProperty("fcpxml mode only. Optional; resolve by default, for calls already "
                                                 "written that way. Use fcp for Final Cut Pro, and send new DaVinci "
                                                 "Resolve handoffs as mode xml instead.",
                                                 {"resolve", "fcp"})},
             {"timelineId", stringProperty("Choose a timelineId from timeline_read to export that timeline rather than "
                                           "the active one. Omit this for klavora output: a portable project includes "
                                           "all timelines.")},
             {"captionGroupId", stringProperty("srt and vtt modes only. The caption group to write, as timeline_read "
                                               "reports it. Left out, the group on the topmost track that holds "
                                               "captions.")},
             {"wordTiming", booleanProperty("vtt mode only. Adds each word's start inside its cue where a caption's "
                                            "word timings match its words. Off by default.")},
             {"check", booleanProperty("Video mode only. Optional; true by default. Reads the file in the background "
                                       "once it lands and reports findings under check in export_status; false skips "
                                       "it.")}})};
}

ToolDescriptor exportStatus() {
    return {ToolWireName::exportStatus,
            "Inspect or control this project's export jobs. action list orders jobs newest first and reports jobId, "
            "filename, path, status, progress percent, queue position, warnings and any error or result. Supply jobId "
            "to inspect one job. Video checks: a job's check includes its status, progress while running, and "
            "completed findings. Status values are waiting, running, finished, skipped, failed or canceled. The "
            "ordinary list includes findingCount and up to three findings; a single-job list includes all of them. "
            "Each finding has id, kind, severity, detail, half-open startFrame/endFrame, timecodes and relevant "
            "clipIds or mediaRef. partial means the completed check did not inspect the entire file. Cancellation: "
            "action cancel requires jobId. It removes a waiting job or requests cancellation of a rendering job. "
            "Cancel on the user's request or when correcting an export you just queued; long renders alone are not a "
            "reason to cancel, and stalled marks a job that has stopped making progress. Review: action dismiss "
            "requires jobId and hides selected findingIds. Omitting findingIds dismisses all findings and stops any "
            "running check.",
            objectSchema(
                {{"action", stringEnumProperty("list, cancel or dismiss.", {"list", "cancel", "dismiss"})},
                 {"jobId", stringProperty("Select an export using the jobId returned by export_start or action list. "
                                          "Required for cancel and dismiss. With list, it returns that job and its "
                                          "complete findings.")},
                 {"findingIds", stringArrayProperty("For action dismiss only: finding ids from a row's check, such as "
                                                    "f1. Left out, every finding is dismissed.")}},
                {"action"})};
}

}  // namespace

const std::vector<ToolDescriptor>& timelineProjectDescriptors() {
    static const std::vector<ToolDescriptor> group = {timelineRead(),     timelineView(), timelineCreate(),
                                                       timelineActivate(), projectConfigure(), exportStart(),
                                                       exportStatus()};
    return group;
}

}  // namespace klavora::editor
