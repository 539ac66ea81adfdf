#include "KlavoraEditor/agent/reads/TranscriptReadTool.h"

#include "KlavoraEditor/agent/reads/TranscriptPayloadBuilder.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>

namespace klavora::editor {
namespace {

constexpr std::int64_t kWordBudget = 10000;

struct TranscriptRequest {
    std::optional<std::string> clipId;
    std::optional<std::int64_t> startFrame;
    std::optional<std::int64_t> endFrame;
    bool segments = false;
};

TranscriptRequest checkedRequest(const ToolArgs& arguments, const EditorSession& session) {
    rejectUnknownToolArguments(arguments, {"clipId", "endFrame", "granularity", "language", "startFrame", "wordTimestamps"},
                               "transcript_read");
    TranscriptRequest request;
    request.clipId = toolArgumentOptionalString("clipId", arguments);
    request.startFrame = toolArgumentOptionalInt("startFrame", arguments, "transcript_read.startFrame");
    request.endFrame = toolArgumentOptionalInt("endFrame", arguments, "transcript_read.endFrame");
    if (request.startFrame && request.endFrame && *request.startFrame >= *request.endFrame)
        throw ToolRefusal("transcript_read: startFrame " + std::to_string(*request.startFrame) + " is not before endFrame " +
                          std::to_string(*request.endFrame) + ".");
    if (request.clipId) {
        if (!session.clipLocation(*request.clipId))
            throw ToolRefusal("No clip " + *request.clipId + " on the active timeline. timeline_read lists its clips.",
                              RefusalKind::notFound);
        const auto audible = captionSourceClips(session);
        if (std::none_of(audible.begin(), audible.end(), [&](const Clip& clip) { return clip.id == *request.clipId; }))
            throw ToolRefusal("Clip " + *request.clipId + " has no audio to transcribe. For a video with linked audio, pass "
                              "the audio clip's id instead.");
    }
    const auto granularity = toolArgumentOptionalString("granularity", arguments).value_or("words");
    if (granularity != "words" && granularity != "segments")
        throw ToolRefusal("transcript_read.granularity '" + granularity + "' is not one of: words, segments.");
    request.segments = granularity == "segments";
    return request;
}

}  // namespace

std::string speechRecognitionMissingMessage(const std::string& toolName) {
    return toolName + " needs on-device speech recognition, which is not built yet in this editor.";
}

nlohmann::json transcriptionContextJson(const TranscriptionContext& context) {
    nlohmann::json out = {{"provider", "local"}};
    if (context.preferredLocale) out["preferredLocale"] = *context.preferredLocale;
    return out;
}

std::optional<std::string> resolveTranscriptionLocale(const ToolArgs& arguments, const std::string& toolName,
                                                      const SpeechRecognizer& recognizer) {
    const auto language = toolArgumentOptionalString("language", arguments);
    if (!language) return std::nullopt;
    auto matched = matchLocale(*language, recognizer.supportedLocales(), currentLocaleRegion());
    if (!matched)
        throw ToolRefusal(toolName + ": this computer's on-device recognizer does not support language '" + *language + "'.");
    return matched;
}

void addTranscriptReadTools(AgentToolTable& table, TranscriptReadServices services) {
    table.add(ToolWireName::transcriptRead, [services](ToolCall& call, ToolOutcome outcome) {
        const auto request = checkedRequest(call.arguments, call.session);
        if (!services.recognizer)
            throw ToolRefusal(speechRecognitionMissingMessage("transcript_read"), RefusalKind::unsupported);
        TranscriptionContext context;
        context.preferredLocale = resolveTranscriptionLocale(call.arguments, "transcript_read", *services.recognizer);
        EditorSession& session = call.session;
        auto router = call.router.shared_from_this();
        sequenceTranscript(
            session, context, services.recognizer, services.environment,
            [&session, alive = session.lifetime(), router, context, request, outcome](SequenceTranscript transcript) {
                if (alive.expired()) return outcome(std::nullopt, std::make_exception_ptr(ToolRefusal(
                                                                      "The project closed while its speech was read.")));
                router->lastTranscriptContext = transcriptionContextJson(context);
                TranscriptPayloadBuilder builder{transcript,        session.activeTimeline().fps, request.clipId,
                                                 request.startFrame, request.endFrame,            kWordBudget,
                                                 request.segments};
                try {
                    outcome(ToolReply::text(builder.build().dump(-1, ' ', false, nlohmann::json::error_handler_t::strict)),
                            nullptr);
                } catch (const nlohmann::json::exception&) {
                    outcome(std::nullopt,
                            std::make_exception_ptr(ToolRefusal("transcript_read could not encode the transcript.")));
                }
            });
    });
}

}  // namespace klavora::editor
