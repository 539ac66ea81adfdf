// The fourth group: reading speech as timed words, cutting words and trimming silence.

#include "KlavoraEditor/agent/catalogue/ToolDescriptor.h"
#include "KlavoraEditor/agent/catalogue/ToolVocabulary.h"

namespace klavora::editor {
namespace {

// "snappy keeps 80 ms (a jump-cut feel for short-form), natural keeps 200 ms (...), relaxed keeps 400 ms (...)."
std::string pacingSentence() {
    std::string out;
    for (const auto& pacing : wordCutPacings()) {
        if (!out.empty()) out += ", ";
        out += pacing.id + " keeps " + schemaNumberText(pacing.keptMilliseconds) + " ms (" +
               (pacing.gloss.empty() ? pacing.id : pacing.gloss) + ")";
    }
    return out + ".";
}

ToolDescriptor transcriptRead() {
    return {ToolWireName::transcriptRead,
            "The speech on the ACTIVE timeline, transcribed on device and timed in project frames. Every audio and "
            "video clip is walked and each word placed through that clip's trim, speed and position, in timeline "
            "order, so a range that was cut is simply absent: after a round of cuts this is exactly what can still be "
            "heard. Reply: one entry per clip in timeline order, its words listed as short [index, text, startFrame] "
            "rows. A word's index is its fixed place in the whole transcript, never renumbered by a window or a page, "
            "and it is exactly what transcript_cut takes. A reply holds at most 10000 words; page with startFrame and "
            "endFrame, following nextStartFrame. When meaning matters more than cutting, granularity 'segments' "
            "returns sentence rows of [firstWordIndex, text, start, end] instead. clipId narrows the read to one clip, "
            "still in project frames. transcriptionSource is local. Cutting: a word-aligned cut is transcript_cut; a "
            "span that does not follow word edges is timeline_extract. language takes a BCP-47 tag for speech outside "
            "the Mac's own language.",
            objectSchema(
                {{"startFrame", integerProperty("Lower bound in project frames. Include words whose end is later than "
                                                "this frame. For another page, use the previous response's "
                                                "nextStartFrame.")},
                 {"endFrame", integerProperty("Optional. Keeps words that start before this project frame.")},
                 {"clipId", stringProperty("Narrows the transcript to one clip, still in project frames: the quick "
                                           "answer to \"what does this clip say?\".")},
                 {"granularity", stringEnumProperty("Choose words for indexed word edits with transcript_cut; this is "
                                                    "the default. segments returns lighter sentence rows, each with "
                                                    "firstWordIndex so the underlying words can be located.",
                                                    {"words", "segments"})},
                 {"language", stringProperty("Optional BCP-47 tag for the on-device recognizer.")}})};
}

ToolDescriptor transcriptCut() {
    Schema selector{{"anyOf", Schema::array({propertySchema("integer"),
                                             propertySchema("array", {.items = propertySchema("integer"),
                                                                      .minItems = 2,
                                                                      .maxItems = 2})})}};
    std::vector<std::string> pacings;
    for (const auto& pacing : wordCutPacings()) pacings.push_back(pacing.id);
    return {ToolWireName::transcriptCut,
            "Remove selected spoken words and close the gaps as one undoable edit. First read transcript_read. Select "
            "by words using a single index, such as 8, or an inclusive index interval, such as [20, 24]. "
            "Alternatively, matches selects exact words throughout the transcript, ignoring case and punctuation at "
            "the edges. Use only one selector. For example, [\"erm\"] removes that filler wherever it occurs; broad "
            "terms that also carry meaning should only be selected globally at the user's explicit request. The "
            "operation converts word timing to cut frames, includes adjacent pauses, merges touching removals and cuts "
            "linked picture and sound together. It supports removals across multiple clips on a single track. pacing "
            "controls silence retained at each seam: " +
                pacingSentence() +
                " Read transcript_read again after the cut before choosing more indices, because downstream positions "
                "change. Omit language to reuse the transcript language. Use timeline_extract for intervals that do "
                "not align with word boundaries.",
            objectSchema(
                {{"words", propertySchema("array", {.description = "Select transcript_read indices, for example 8 or the "
                                                                   "inclusive interval [20, 24]. Do not combine with "
                                                                   "matches. Fetch a new transcript after each cut "
                                                                   "before reusing indices.",
                                                    .items = selector})},
                 {"matches", stringArrayProperty("Remove every occurrence of these exact words, for example [\"erm\"]. "
                                                 "Matching ignores case and surrounding punctuation. Cannot be combined "
                                                 "with words. Globally removing a term that also carries meaning "
                                                 "requires an explicit user request.")},
                 {"pacing", stringEnumProperty("How much silence the seam keeps where words were cut. " +
                                                   pacingSentence() + " The cut words themselves are always removed in "
                                                                      "full.",
                                               pacings)},
                 {"language", stringProperty("Optional BCP-47 tag for the on-device recognizer. Left out, the language "
                                             "transcript_read last used is kept.")}})};
}

ToolDescriptor silenceTrim() {
    return {ToolWireName::silenceTrim,
            "Tightens pacing by taking out dead air (quiet stretches with no speech in them) and closing the gaps, with "
            "no transcript needed. Detection runs on device and is RELATIVE to each recording's own speech level: it "
            "takes stretches without speech that sit well below that level, which is why a steady music bed or loud "
            "room tone is left alone, and why a source already transcribed as holding no words is never cut. The case "
            "it cannot guard against is DYNAMIC music not yet transcribed: a quiet intro or a fade can read as dead "
            "air, so transcribe music first, or check the result. Division of work: long pauses and dead space between "
            "takes are this tool's; fillers and fluffed lines are transcript_cut's. Run this one first, or alone when "
            "pacing is the only problem. Analysis runs on first use and is cached per source, so a reply of nothing to "
            "remove is a real answer, not a not-yet: either the recording has no quiet stretches without speech, or it "
            "is continuous (a music bed, steady room tone) and there is nothing to judge. Takes no arguments.",
            objectSchema()};
}

}  // namespace

const std::vector<ToolDescriptor>& transcriptDescriptors() {
    static const std::vector<ToolDescriptor> group = {transcriptRead(), transcriptCut(), silenceTrim()};
    return group;
}

}  // namespace klavora::editor
