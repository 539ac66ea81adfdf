#pragma once
// What the transcript reads need of on-device speech recognition: recognised words and sentences
// of a media file, timed in seconds of that file. The recognizer itself (and its transcript cache)
// belongs to the speech tools; the reads take one when the editor has it and refuse without.

#include "KlavoraEditor/engine/mediaservices/SpeechTranscripts.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

// The transcript model is the media services' one: words and sentences timed in seconds of the file.
using SpeechWord = MediaTranscriptWord;
using SpeechSentence = MediaTranscriptSentence;
using SpeechTranscript = MediaTranscript;

// A stretch of a source file in seconds, both ends included.
struct SecondsWindow {
    double lower = 0;
    double upper = 0;
    bool operator==(const SecondsWindow&) const = default;
};

// Any thread; the recognizer serialises its own work as it needs to. Failures are thrown as
// exceptions whose text is shown to the agent as the reason a file was skipped.
class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;
    // Locale identifiers the recognizer supports ("en-US", "de-DE").
    virtual std::vector<std::string> supportedLocales() const = 0;
    // The whole-file transcript from the transcript cache (recognised without a preferred locale on
    // first use); `extractAudio` says the file is a movie whose sound must be taken out first.
    virtual SpeechTranscript cachedTranscript(const std::filesystem::path& source, bool extractAudio) = 0;
    // A fresh recognition in a locale, of the window when given; times are seconds of the source.
    virtual SpeechTranscript recognise(const std::filesystem::path& source, const std::string& locale,
                                       const std::optional<SecondsWindow>& window, bool extractAudio) = 0;
    // Notes in the cache that the file holds no speech.
    virtual void markNoSpeech(const std::filesystem::path& source) = 0;
};

// The supported locale with the requested one's language, chosen by script, then region (the
// requested one's, else the current region); none when no supported locale has that language.
std::optional<std::string> matchLocale(const std::string& requested, const std::vector<std::string>& supported,
                                       const std::optional<std::string>& currentRegion);
// The region of the user's locale settings (LC_ALL, LC_MESSAGES, LANG), when one is set.
std::optional<std::string> currentLocaleRegion();

}  // namespace klavora::editor
