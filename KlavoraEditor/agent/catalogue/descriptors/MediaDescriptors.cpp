// The second group: the project's media library.

#include "KlavoraEditor/agent/catalogue/ToolDescriptor.h"

namespace klavora::editor {
namespace {

ToolDescriptor mediaList() {
    return {ToolWireName::mediaList,
            "Read the project's media inventory before choosing mediaRef values. Asset rows include id, name, type, "
            "durationSeconds, dimensions, fps, video hasAudio, folder and the short generation prompt when Klavora ZEM "
            "created the asset. Readiness: generationStatus marks unfinished imports or generation as preparing, "
            "generating, downloading, rendering or failed; failures include a reason. An asset is ready once "
            "generationStatus is absent. Use ids to poll specific assets, folder for a folder and its descendants, or "
            "pending true for unfinished assets. Filtered results contain asset rows only. With no filter, the reply "
            "also lists folder paths and project timelines. A response contains up to 200 assets and indicates when "
            "additional matches exist.",
            objectSchema(
                {{"ids", stringArrayProperty("Optional. Returns only these asset ids, so a placeholder can be polled "
                                             "without reading the whole library.")},
                 {"folder", stringProperty("Optional folder path to read, such as 'Library/Interviews'. Its subfolders "
                                           "are included.")},
                 {"pending", booleanProperty("Optional. true returns only assets whose generationStatus is still "
                                             "set.")}})};
}

ToolDescriptor mediaView() {
    return {ToolWireName::mediaView,
            "Inspect a library asset's actual content before placing it or describing it. Images return pixels, "
            "dimensions and image properties. Video returns sampled frames plus speech transcription; audio returns "
            "transcription. Transcript segments use [text, start, end], with a limit of 400 per call. Times are source "
            "seconds unless clipId is supplied; then they are project frames and exclude speech outside that clip's "
            "source range. When more segments remain, continue from nextStartSeconds using startSeconds. Review long "
            "footage with overview true: it produces a time-labelled storyboard of visually distinct moments rather "
            "than separate images. Few tiles indicate little visual change. Then restrict inspection to "
            "startSeconds/endSeconds; only that interval is transcribed. maxFrames defaults to 6 and permits at most "
            "12. wordTimestamps requests up to 10000 [text, start, end] word rows for precise speech edits. Set "
            "language to the recording's BCP-47 language tag, for example 'de-DE', when it differs from the Mac's "
            "language. Recognition is language-specific; choosing the wrong language can make the transcript "
            "unusable.",
            objectSchema(
                {{"mediaRef", stringProperty("The asset id from media_list.")},
                 {"clipId", stringProperty("Use a clipId that refers to this mediaRef to receive transcript times on "
                                           "the project timeline. Speech outside the portion used by the clip is "
                                           "excluded.")},
                 {"maxFrames", integerProperty("Video only. How many frames to sample: 6 by default, 12 at most.")},
                 {"startSeconds", numberProperty("Video and audio only. Where the window of source time starts; it "
                                                 "limits both the sampled frames and the transcript.")},
                 {"endSeconds", numberProperty("Video and audio only. Where that window ends; the asset's full length "
                                               "by default.")},
                 {"wordTimestamps", booleanProperty("For audio or video, include [text, start, end] for individual "
                                                    "words, up to 10000 rows. Use these timestamps for precise speech "
                                                    "edits. If the recording exceeds the limit, narrow the request with "
                                                    "startSeconds and endSeconds.")},
                 {"overview", booleanProperty("For video, return a single time-labelled storyboard of visually "
                                              "distinct moments. This replaces individual frame samples and ignores "
                                              "maxFrames. A short storyboard means the source has little visual "
                                              "variation.")},
                 {"language", stringProperty("BCP-47 language tag for speech recognition, for example 'en-GB' or "
                                             "'de-DE'. Omission uses the Mac's language, not language detection. "
                                             "Specify the recording's language to avoid using the wrong "
                                             "recognizer.")}},
                {"mediaRef"})};
}

ToolDescriptor mediaImport() {
    Schema matte = propertySchema(
        "object",
        {.description = "Makes a solid-color PNG matte rather than importing a file.",
         .properties =
             Schema{{"hex", stringProperty("The matte's color as hex, such as '#000000' or '#FFFFFF'.")},
                    {"aspectRatio", stringEnumProperty("Project by default: the timeline's own size. Every other "
                                                       "preset is built from the project's short edge.",
                                                       {"Project", "16:9", "9:16", "1:1", "4:5", "4:3", "2.39:1"})}},
         .required = std::vector<std::string>{"hex"}});
    Schema source = propertySchema(
        "object",
        {.description = "Exactly one of path, url, bytes, matte. mimeType is required with bytes and an optional "
                        "override with url.",
         .properties = Schema{
             {"url", stringProperty("An https URL. A pre-signed URL works while it stays valid for the whole "
                                    "download.")},
             {"path", stringProperty("An absolute path this Mac can read: one file, or a folder. A folder imports "
                                     "every media file inside it, recursively, recreating its subfolders as library "
                                     "folders.")},
             {"bytes", stringProperty("The media as base64. Past about 10 MB encoded, a path or url is the better "
                                      "route.")},
             {"matte", matte},
             {"mimeType", stringProperty("MIME type is mandatory for bytes and optional for url. For URLs it overrides "
                                         "extension-based detection, including download links whose paths have no "
                                         "extension. Supported values: video/mp4, video/quicktime, audio/mpeg, "
                                         "audio/wav, audio/aac, audio/mp4, audio/aiff, audio/flac, image/png, "
                                         "image/jpeg, image/tiff, image/heic. Caption inputs use application/x-subrip, "
                                         "text/srt or text/vtt.")}}});
    return {
        ToolWireName::mediaImport,
        "Import files into the media library, including outputs saved by another tool. Choose exactly one source form: "
        "path, url, bytes or matte. path accepts an absolute file path or a directory; copying happens in the "
        "background, and directory imports recreate the subfolder structure. url accepts HTTPS downloads up to 5 GB. "
        "bytes accepts base64 and is intended for small payloads, roughly 15 MB encoded or 11 MB decoded; use a file "
        "path or URL above that size. matte creates a solid-color PNG from hex. Its aspectRatio defaults to Project, "
        "using the timeline dimensions; other shapes are sized from the project's short edge. Video accepts mov, mp4 "
        "and m4v. Audio accepts mp3, wav, aac, m4a, aiff, aif, aifc, caf and flac. Images accept png, jpg, jpeg, tiff "
        "and heic. Convert unsupported formats before importing. MIME: bytes requires source.mimeType. URLs normally "
        "use the path extension; source.mimeType overrides it when the URL has no reliable extension. Completion: path "
        "and url return {mediaRef, status:'downloading'} immediately. Poll media_list with ids:[mediaRef] until "
        "generationStatus disappears before using clips_place. A directory has one temporary downloading placeholder; "
        "its imported assets appear when that placeholder clears. bytes and matte complete within the call and return "
        "ready. Organization: name sets the library label; folder selects a destination folder and creates it if "
        "needed. Caption files follow a separate route: .srt/.vtt from path, url or bytes with MIME "
        "application/x-subrip, text/srt or text/vtt create captions directly, not a library asset. They use file "
        "timings and the plain caption look on a new top caption track, as one undo step. text_edit can restyle them. "
        "The reply contains captionGroupId, cues and format, plus notes about unreadable, merged or shortened cues "
        "needed to prevent overlap. name and folder do not apply to caption imports. Importing has no credit cost.",
        objectSchema(
            {{"source", source},
             {"name", stringProperty("How the asset is labelled in the library. Left out, it takes the file name from "
                                     "path or url ('Imported asset' when a URL has none), and bytes get a generated "
                                     "name.")},
             {"folder", stringProperty("Optional folder path to file it under, such as 'Library/Interviews', created if "
                                       "it does not exist. Left out, the asset lands at the top of the library.")}},
            {"source"})};
}

ToolDescriptor mediaOrganize() {
    Schema move = objectSchema(
        {{"items", stringArrayProperty("Asset ids, timeline ids, and folder paths to move.")},
         {"into", stringProperty("The destination folder, created if missing. Left out, the items move to the top of "
                                 "the library.")}},
        {"items"});
    Schema rename = objectSchema(
        {{"item", stringProperty("What to rename: an asset id, a timeline id, or a folder path.")},
         {"name", stringProperty("The new display name. It is a label only: renaming never moves anything.")}},
        {"item", "name"});
    return {ToolWireName::mediaOrganize,
            "Organize library items with createFolders, moves, renames and deletes in one undoable operation. "
            "Reference an asset by its media_list id, a timeline by timelineId, or a folder by path such as "
            "'Campaign/Interview'. Folders do not have ids. Processing order is createFolders, moves, renames, then "
            "deletes. References resolve against the library at the start of the call, except that a move's into may "
            "target a folder created by this call. Missing destination folders are created automatically. Deletion "
            "effects: removing an asset also removes all timeline clips that play it, counted in clipsRemoved. "
            "Removing a folder removes its assets and subfolders but moves contained timelines to the library root. "
            "Removing a timeline leaves any clips nesting it black and reports a warning; at least one timeline must "
            "remain. For renames, item selects the entry and name provides its new display label; its location does "
            "not change. The result reports createdFolders, moved, renamed, deleted, clipsRemoved and warnings.",
            objectSchema(
                {{"createFolders", stringArrayProperty("Ensure these folder paths exist, for example "
                                                       "['Campaign/Interview']. Existing folders are reused. Usually no "
                                                       "separate call is needed because moves and media_import's folder "
                                                       "option create destination folders automatically.")},
                 {"moves", propertySchema("array", {.description = "Each entry files a set of items into one folder.",
                                                    .items = move})},
                 {"renames", propertySchema("array", {.description = "Each entry gives one item a new display name.",
                                                      .items = rename})},
                 {"deletes", stringArrayProperty("Asset ids, timeline ids, and folder paths to delete.")}})};
}

}  // namespace

const std::vector<ToolDescriptor>& mediaDescriptors() {
    static const std::vector<ToolDescriptor> group = {mediaList(), mediaView(), mediaImport(), mediaOrganize()};
    return group;
}

}  // namespace klavora::editor
