#include "KlavoraEditor/engine/mediaservices/SpeechTranscripts.h"

#include "KlavoraEditor/engine/mediaservices/DerivedFileStore.h"
#include "platform/fs/fs.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace klavora::editor {

namespace fs = std::filesystem;

namespace {

nlohmann::json toJson(const MediaTranscript& transcript) {
    nlohmann::json words = nlohmann::json::array();
    for (const auto& word : transcript.words) {
        nlohmann::json item{{"text", word.text}};
        if (word.start) item["start"] = *word.start;
        if (word.end) item["end"] = *word.end;
        words.push_back(std::move(item));
    }
    nlohmann::json segments = nlohmann::json::array();
    for (const auto& segment : transcript.segments)
        segments.push_back({{"text", segment.text}, {"start", segment.start}, {"end", segment.end}});
    nlohmann::json out{{"text", transcript.text}, {"words", words}, {"segments", segments}};
    if (transcript.language) out["language"] = *transcript.language;
    return out;
}

std::optional<MediaTranscript> fromJson(const nlohmann::json& in) {
    try {
        MediaTranscript transcript;
        transcript.text = in.at("text").get<std::string>();
        if (in.contains("language")) transcript.language = in.at("language").get<std::string>();
        for (const auto& word : in.at("words")) {
            MediaTranscriptWord w{word.at("text").get<std::string>(), {}, {}};
            if (word.contains("start")) w.start = word.at("start").get<double>();
            if (word.contains("end")) w.end = word.at("end").get<double>();
            transcript.words.push_back(std::move(w));
        }
        for (const auto& segment : in.at("segments"))
            transcript.segments.push_back({segment.at("text").get<std::string>(), segment.at("start").get<double>(),
                                           segment.at("end").get<double>()});
        return transcript;
    } catch (const std::exception&) {
        return std::nullopt;  // an unreadable cache entry is made again
    }
}

}  // namespace

MediaTranscript MediaTranscript::shifted(double seconds) const {
    if (seconds == 0) return *this;
    MediaTranscript out = *this;
    for (auto& word : out.words) {
        if (word.start) *word.start += seconds;
        if (word.end) *word.end += seconds;
    }
    for (auto& segment : out.segments) {
        segment.start += seconds;
        segment.end += seconds;
    }
    return out;
}

namespace {

// The segments and timed words whose span [start, end] `keeps` accepts, text rebuilt from the segments.
template <class Keeps>
MediaTranscript kept(const MediaTranscript& transcript, Keeps keeps) {
    MediaTranscript out;
    out.language = transcript.language;
    for (const auto& segment : transcript.segments)
        if (keeps(segment.start, segment.end)) out.segments.push_back(segment);
    for (const auto& word : transcript.words)
        if (word.start && word.end && keeps(*word.start, *word.end)) out.words.push_back(word);
    for (const auto& segment : out.segments) out.text += (out.text.empty() ? "" : " ") + segment.text;
    return out;
}

}  // namespace

MediaTranscript MediaTranscript::slice(double start, double end) const {
    return kept(*this, [&](double from, double to) { return to >= start && from <= end; });
}

MediaTranscript MediaTranscript::restricted(double lower, double upper) const {
    return kept(*this, [&](double from, double to) { return from < upper && to > lower; });
}

TranscriptStore& TranscriptStore::shared() {
    static TranscriptStore store;
    return store;
}

constexpr const char* kNotBuilt = "Speech recognition is not built yet in this editor.";

void TranscriptStore::installRecognizer(MediaSpeechRecognizer recognizer,
                                        std::function<std::optional<std::string>(const std::string&)> localeFor) {
    std::lock_guard lock(mutex_);
    recognizer_ = std::move(recognizer);
    localeFor_ = std::move(localeFor);
}

std::optional<std::string> TranscriptStore::supportedLocale(const std::string& language) {
    std::function<std::optional<std::string>(const std::string&)> localeFor;
    {
        std::lock_guard lock(mutex_);
        localeFor = localeFor_;
    }
    if (!localeFor) throw std::runtime_error(kNotBuilt);
    return localeFor(language);
}

MediaSpeechRecognizer TranscriptStore::recognizer() {
    std::lock_guard lock(mutex_);
    if (recognizer_) return recognizer_;
    return [](const fs::path&, const std::optional<std::string>&, std::optional<std::pair<double, double>>) -> MediaTranscript {
        throw std::runtime_error(kNotBuilt);
    };
}

fs::path TranscriptStore::cacheFile(const fs::path& file, const std::string& extension) const {
    return DerivedFileStore::transcripts().directory / (DerivedFileStore::fingerprint(file) + "." + extension);
}

MediaTranscript TranscriptStore::transcript(const fs::path& file) {
    const fs::path cached = cacheFile(file, "json");
    std::shared_future<MediaTranscript> pending;
    std::optional<std::promise<MediaTranscript>> mine;
    {
        std::lock_guard lock(mutex_);
        try {
            if (auto stored = fromJson(nlohmann::json::parse(platform::fs::read_file(cached, 64 << 20)))) return *stored;
        } catch (const std::exception&) {
        }
        auto running = running_.find(cached.string());
        if (running != running_.end()) {
            pending = running->second;
        } else {
            mine.emplace();
            pending = mine->get_future().share();
            running_.emplace(cached.string(), pending);
        }
    }
    if (!mine) return pending.get();
    try {
        MediaTranscript made = recognizer()(file, std::nullopt, std::nullopt);
        std::error_code ignored;
        fs::create_directories(cached.parent_path(), ignored);
        try {
            platform::fs::atomic_write(cached, toJson(made).dump());
        } catch (const std::exception&) {
        }
        mine->set_value(made);
    } catch (...) {
        mine->set_exception(std::current_exception());
    }
    {
        std::lock_guard lock(mutex_);
        running_.erase(cached.string());
    }
    return pending.get();
}

void TranscriptStore::markNoSpeech(const fs::path& file) {
    const fs::path mark = cacheFile(file, "nospeech");
    std::error_code ignored;
    fs::create_directories(mark.parent_path(), ignored);
    std::ofstream touch(mark);
}

bool TranscriptStore::hasNoSpeechMark(const fs::path& file) const {
    std::error_code ignored;
    return fs::exists(cacheFile(file, "nospeech"), ignored);
}

}  // namespace klavora::editor
