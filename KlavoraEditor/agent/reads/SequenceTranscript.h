#pragma once
// The speech of the active timeline, word by word on project frames: every audible clip carries
// the recognised words of its source file through its trim, speed, speed curve and position, so a
// cut range is simply absent. The word numbering is the one transcript_read shows and the cutting
// tools take back.

#include "KlavoraEditor/agent/reads/SpeechRecognizer.h"
#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/persistence/store/MainThreadEnvironment.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

class EditorSession;

enum class SpeechEngine { local };

// The recognition choice the transcript, caption and audio tools share.
struct TranscriptionContext {
    SpeechEngine provider = SpeechEngine::local;
    std::optional<std::string> preferredLocale;  // none: files come from the transcript cache
    bool operator==(const TranscriptionContext&) const = default;
};

struct SequenceWord {
    std::int64_t index = 0;
    std::string clipId;
    std::int64_t trackIndex = 0;
    std::int64_t clipStartFrame = 0;
    std::int64_t clipEndFrame = 0;
    std::string text;
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;  // exclusive
    bool operator==(const SequenceWord&) const = default;
};

// Consecutive words of one clip; the words keep their transcript indices.
struct SequenceTranscriptGroup {
    std::string clipId;
    std::int64_t trackIndex = 0;
    std::int64_t clipStartFrame = 0;
    std::int64_t clipEndFrame = 0;
    std::vector<const SequenceWord*> words;
};

struct SequenceTranscript {
    TranscriptionContext context;
    std::vector<SequenceWord> words;
    nlohmann::json skipped = nlohmann::json::array();  // {"file", "reason"} per failed source

    // Runs of words per clip, in transcript order; only that clip's runs when one is named.
    std::vector<SequenceTranscriptGroup> groups(const std::optional<std::string>& clipId = std::nullopt) const;
};

// One audible clip with the file its words come from.
struct TranscriptSourceFragment {
    std::string clipId;
    std::int64_t trackIndex = 0;
    Clip clip;
    std::filesystem::path sourceURL;
};

struct PlacedWord {
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    std::string text;
    bool operator==(const PlacedWord&) const = default;
};

// The clips of the active timeline that carry sound, by start frame (stable): audio and video
// clips whose asset is audio, a video with sound, or missing; not a video whose link group holds
// an audio clip.
std::vector<Clip> captionSourceClips(const EditorSession& session);

// A source file's words placed on project frames through one clip.
std::vector<PlacedWord> mapSpeechWords(const std::vector<SpeechWord>& words, const Clip& clip, std::int64_t fps);
// The project frames [start, end) through which the clip shows a stretch of its source (seconds),
// at least one frame and inside the clip; none when it shows none of the stretch.
std::optional<std::pair<std::int64_t, std::int64_t>> clipFramesOfSourceStretch(const Clip& clip, std::int64_t fps,
                                                                               double startSeconds, double endSeconds);

// The stretch of each file the clips use, widened by a second each side; none below 1 fps.
std::map<std::filesystem::path, SecondsWindow> sourceWindowsByURL(const std::vector<TranscriptSourceFragment>& fragments,
                                                                  std::int64_t fps);

struct TranscribedSources {
    std::map<std::filesystem::path, SpeechTranscript> transcripts;
    nlohmann::json skipped = nlohmann::json::array();
};
// Every distinct file recognised once, all of them at the same time; a failure skips its file.
// Blocks the calling thread until all are done.
TranscribedSources transcribeFragments(const std::vector<TranscriptSourceFragment>& fragments, std::int64_t fps,
                                       const TranscriptionContext& context,
                                       const std::map<std::filesystem::path, bool>& extractAudio,
                                       SpeechRecognizer& recognizer);

// What the assembly reads of the session, taken once before transcription starts.
struct SequenceTranscriptJob {
    TranscriptionContext context;
    std::int64_t fps = 30;
    std::vector<TranscriptSourceFragment> fragments;
    std::map<std::filesystem::path, bool> extractAudio;
};
SequenceTranscriptJob prepareSequenceTranscript(const EditorSession& session, const TranscriptionContext& context);
SequenceTranscript assembleSequenceTranscript(const SequenceTranscriptJob& job, const TranscribedSources& sources);

// The whole assembly: reads the session now, transcribes in the background, completes on the main
// thread. Never fails as a whole; failed files become skipped entries.
void sequenceTranscript(EditorSession& session, const TranscriptionContext& context,
                        std::shared_ptr<SpeechRecognizer> recognizer, const MainThreadEnvironment& environment,
                        std::function<void(SequenceTranscript)> completion);

}  // namespace klavora::editor
