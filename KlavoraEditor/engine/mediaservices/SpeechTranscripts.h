#pragma once
// Speech transcripts of media files: the transcript value, the recognizer the program installs, and
// the transcript store that answers from its cache ("Transcripts" in the editor's caches folder) or
// transcribes a file once. While no recognizer is installed every transcription refuses with a
// sentence saying that speech recognition is not built yet.

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

struct MediaTranscriptWord {
    std::string text;
    std::optional<double> start;
    std::optional<double> end;
    bool operator==(const MediaTranscriptWord&) const = default;
};

struct MediaTranscriptSentence {
    std::string text;
    double start = 0;
    double end = 0;
    bool operator==(const MediaTranscriptSentence&) const = default;
};

struct MediaTranscript {
    std::string text;
    std::optional<std::string> language;
    std::vector<MediaTranscriptWord> words;
    std::vector<MediaTranscriptSentence> segments;
    bool operator==(const MediaTranscript&) const = default;

    // Every known time moved by `seconds`.
    MediaTranscript shifted(double seconds) const;
    // The segments and timed words that overlap [start, end] (times unchanged), text rebuilt from the segments.
    MediaTranscript slice(double start, double end) const;
    // As slice, but what only touches an end is left out.
    MediaTranscript restricted(double lower, double upper) const;
};

// Recognises the speech of a media file, or of a window of it (times stay in seconds of the file).
// Blocking. Throws std::runtime_error with a sentence for the user.
using MediaSpeechRecognizer = std::function<MediaTranscript(const std::filesystem::path& file,
                                                        const std::optional<std::string>& locale,
                                                        std::optional<std::pair<double, double>> window)>;

class TranscriptStore {
public:
    static TranscriptStore& shared();

    // The program's recognizer and the locale it uses for a language (none: not supported); none
    // until one is installed.
    void installRecognizer(MediaSpeechRecognizer recognizer,
                           std::function<std::optional<std::string>(const std::string& language)> localeFor);
    // The recognizer's locale for a language, none when it does not support it; throws the
    // not-built-yet sentence while no recognizer is installed.
    std::optional<std::string> supportedLocale(const std::string& language);
    // The recognizer, or one that refuses with "Speech recognition is not built yet in this editor."
    MediaSpeechRecognizer recognizer();

    // The cached transcript of the whole file, or a fresh one (cached). Blocking; concurrent calls
    // for the same file share one transcription.
    MediaTranscript transcript(const std::filesystem::path& file);
    // Records that the file holds no speech.
    void markNoSpeech(const std::filesystem::path& file);
    bool hasNoSpeechMark(const std::filesystem::path& file) const;
    // Where the store keeps a file's transcript ("<key>.json") and mark ("<key>.nospeech").
    std::filesystem::path cacheFile(const std::filesystem::path& file, const std::string& extension) const;

private:
    std::mutex mutex_;
    MediaSpeechRecognizer recognizer_;
    std::function<std::optional<std::string>(const std::string&)> localeFor_;
    std::map<std::string, std::shared_future<MediaTranscript>> running_;
};

}  // namespace klavora::editor
