#pragma once
// transcript_read: the speech of the active timeline as words timed in project frames, numbered
// as the cutting tools take them back. It needs the editor's speech recognizer; without one it
// refuses after checking its arguments.

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/agent/reads/SequenceTranscript.h"

#include <memory>
#include <optional>
#include <string>

namespace klavora::editor {

class AgentToolTable;

struct TranscriptReadServices {
    std::shared_ptr<SpeechRecognizer> recognizer;  // none: the transcript tools refuse
    MainThreadEnvironment environment = MainThreadEnvironment::qt();
};

// The recognizer's supported locale for the call's "language", none when none was asked for;
// refuses a language the recognizer does not support.
std::optional<std::string> resolveTranscriptionLocale(const ToolArgs& arguments, const std::string& toolName,
                                                      const SpeechRecognizer& recognizer);
// The refusal of a transcript tool while the editor has no speech recognizer.
std::string speechRecognitionMissingMessage(const std::string& toolName);
nlohmann::json transcriptionContextJson(const TranscriptionContext& context);

void addTranscriptReadTools(AgentToolTable& table, TranscriptReadServices services);

}  // namespace klavora::editor
