#include "KlavoraEditor/agent/mediaops/AgentWordCommands.h"

#include "KlavoraEditor/agent/reads/TranscriptReadTool.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/router/AgentMutationDelta.h"
#include "KlavoraEditor/agent/router/AgentToolTable.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <map>
#include <memory>
#include <set>

namespace klavora::editor {
namespace {

const char* const kNothingToTrim =
    "silence_trim found nothing to remove: every audio source was analysed, and none has a quiet stretch without "
    "speech long enough to cut.";

// The pacing names, older ones included, by the current name they stand for.
const std::map<std::string, std::string>& pacingNames() {
    static const std::map<std::string, std::string> names = {{"snappy", "snappy"}, {"tight", "snappy"},
                                                             {"natural", "natural"}, {"balanced", "natural"},
                                                             {"relaxed", "relaxed"}, {"loose", "relaxed"}};
    return names;
}

std::optional<std::string> nonEmptyText(const ToolArgs& arguments, const char* key) {
    auto value = arguments.find(key);
    if (value == arguments.end() || !value->is_string() || value->get<std::string>().empty()) return std::nullopt;
    return value->get<std::string>();
}

// The request checks that come before any transcription.
void checkTranscriptCut(const ToolArgs& arguments) {
    rejectUnknownToolArguments(arguments, {"language", "matches", "pacing", "words"}, "transcript_cut", {"cutAggressiveness"});
    auto selector = [&](const char* key) -> const nlohmann::json* {
        auto value = arguments.find(key);
        return value != arguments.end() && value->is_array() ? &*value : nullptr;
    };
    const auto* words = selector("words");
    const auto* matches = selector("matches");
    if (!words && !matches)
        throw ToolRefusal("Choose a transcript_cut selector: words for indices from transcript_read, such as [8, [20, "
                          "24]], or matches for exact words, such as [\"erm\"].");
    if (words && matches && !words->empty() && !matches->empty())
        throw ToolRefusal("transcript_cut: send words or matches, not both.");
    if ((words && words->empty()) || (matches && matches->empty()))
        throw ToolRefusal("transcript_cut: words and matches each need at least one entry when sent.");
    const auto pacing = nonEmptyText(arguments, "pacing");
    const auto earlier = nonEmptyText(arguments, "cutAggressiveness");
    if (pacing && earlier) throw ToolRefusal("transcript_cut: send pacing alone; cutAggressiveness is its earlier name.");
    const auto chosen = pacing ? pacing : earlier;
    if (chosen && !pacingNames().contains(*chosen))
        throw ToolRefusal("transcript_cut.pacing '" + *chosen + "' is not one of: snappy, natural, relaxed.");
}

struct SilenceWait {
    std::size_t remaining = 0;
    std::set<std::string> unfinished;
    std::function<void()> proceed;
};

// The library items on the active timeline's audio tracks, each once, in track order.
std::vector<std::shared_ptr<LibraryAsset>> audioTrackSources(const EditorSession& session) {
    std::vector<std::shared_ptr<LibraryAsset>> sources;
    std::set<std::string> seen;
    const auto& assets = session.mediaAssetsById();
    for (const auto& track : session.activeTimeline().tracks) {
        if (track.type != MediaKind::audio) continue;
        for (const auto& clip : track.clips) {
            auto asset = assets.find(clip.mediaRef);
            if (asset != assets.end() && seen.insert(clip.mediaRef).second) sources.push_back(asset->second);
        }
    }
    return sources;
}

ToolReply trimSilence(EditorSession& session, AgentCommandRouter& router, std::int64_t startRevision,
                      const std::set<std::string>& unfinished) {
    if (!unfinished.empty()) {
        std::string names;
        for (const auto& name : unfinished) names += (names.empty() ? "" : ", ") + name;
        throw ToolRefusal("Speech analysis did not finish for " + names +
                          ", so silence_trim cannot tell pauses from speech there and removed nothing.");
    }
    AgentCommandRouter::staleAnalysisRefusal(session, startRevision, "silence_trim");
    if (session.deadAirRangesByTrack().empty()) throw ToolRefusal(kNothingToTrim);
    const auto before = AgentMutationDelta::footprints(session);
    const auto summary = router.performAgentEditReturning<EditorSession::DeadAirTrimSummary>(session, "Trim Silence", [&] {
        auto trimmed = session.trimAllDeadAir();
        if (!trimmed) throw ToolRefusal(kNothingToTrim);
        if (trimmed->rangesRemoved == 0 && trimmed->refusal)
            throw ToolRefusal("silence_trim could not close the gaps: " + *trimmed->refusal);
        return *trimmed;
    });
    std::vector<std::string> notes;
    if (summary.refusal)
        notes.push_back("One track could not be trimmed (" + *summary.refusal + "); the tracks before it were trimmed.");
    return AgentMutationDelta::describe(router, session, before, {},
                                        {{"sectionsRemoved", summary.rangesRemoved}, {"removedFrames", summary.framesRemoved}},
                                        notes);
}

void silenceTrim(ToolCall& call, ToolOutcome outcome) {
    rejectUnknownToolArguments(call.arguments, {}, "silence_trim");
    EditorSession& session = call.session;
    const std::int64_t startRevision = session.projectRevision;
    const auto sources = audioTrackSources(session);
    auto wait = std::make_shared<SilenceWait>();
    wait->remaining = sources.size();
    wait->proceed = [&session, alive = session.lifetime(), router = call.router.shared_from_this(), startRevision, wait,
                     outcome] {
        if (alive.expired())
            return outcome(std::nullopt, std::make_exception_ptr(ToolRefusal("The project closed while its speech was analysed.")));
        try {
            outcome(trimSilence(session, *router, startRevision, wait->unfinished), nullptr);
        } catch (...) {
            outcome(std::nullopt, std::current_exception());
        }
    };
    // The waits hold the state; it lets go of itself once it has run.
    auto run = [wait] {
        auto proceed = std::move(wait->proceed);
        proceed();
    };
    if (sources.empty()) return run();
    if (!session.requestSpeechAnalysis)
        throw ToolRefusal("silence_trim needs the editor's speech analysis, which is not running for this project.");
    const auto files = session.resolveManifestEntryURLs();
    for (const auto& asset : sources) {
        auto file = files.find(asset->id);
        session.requestSpeechAnalysis(asset->id, file != files.end() ? file->second : asset->url,
                                      [wait, run, name = asset->name](bool finished) {
                                          if (!finished) wait->unfinished.insert(name);
                                          if (--wait->remaining == 0) run();
                                      });
    }
}

}  // namespace

void addWordCommands(AgentToolTable& table) {
    table.add(ToolWireName::silenceTrim, silenceTrim);
    // No speech recognizer is installed yet: transcript_cut checks its arguments, then refuses.
    table.addSynchronous(ToolWireName::transcriptCut, [](ToolCall& call) -> ToolReply {
        checkTranscriptCut(call.arguments);
        throw ToolRefusal(speechRecognitionMissingMessage("transcript_cut"), RefusalKind::unsupported);
    });
}

}  // namespace klavora::editor
