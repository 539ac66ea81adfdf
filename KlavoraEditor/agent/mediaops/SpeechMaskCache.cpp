#include "KlavoraEditor/agent/mediaops/SpeechMaskCache.h"

#include "KlavoraEditor/agent/reads/SpeechPresenceScan.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/engine/audio/SpeechPresence.h"
#include "KlavoraEditor/engine/editplanning/WaveformPeaks.h"
#include "KlavoraEditor/engine/mediaservices/DerivedFileStore.h"
#include "KlavoraEditor/engine/session/AudioAnalysisGate.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/SessionBackgroundWork.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace klavora::editor {
void SpeechMaskCache::request(const std::string& ref, const std::filesystem::path& file, Ready ready) {
    const std::string version = DerivedFileStore::fingerprint(file);
    if (auto run = runs_.find(ref); run != runs_.end() && run->second.version == version) {
        run->second.waiting.push_back(std::move(ready));
        return;
    }
    if (auto known = entries_.find(ref); known != entries_.end() && known->second.version == version)
        return ready(!known->second.refused);
    runs_[ref] = Run{version, {std::move(ready)}};
    std::thread([weak = weak_from_this(), post = post_, closed = closed_, ref, file, version] {
        std::optional<Entry> entry;
        try {
            auto permit = ConcurrencyGate::audioAnalysis().acquire(*closed);
            const auto scan = SpeechPresenceScan::scanAudio(file, closed.get());
            Entry made;
            made.version = version;
            if (scan.speechLike) made.speech = SpeechPresence::speechMask(scan.levels, kChunkSeconds);
            made.peaks = readWaveformPeaks(file, 0, 0, true);
            EditorLog::write(EditorLog::Level::info, "stage",
                             "vad succeeded mediaRef=" + ref + " chunks=" + std::to_string(made.speech.size()));
            entry = std::move(made);
        } catch (const std::exception& error) {
            EditorLog::write(EditorLog::Level::error, "stage", "vad did not complete mediaRef=" + ref + ": " + error.what());
        }
        if (*closed) return;
        post([weak, ref, version, entry = std::move(entry)]() mutable {
            if (auto self = weak.lock()) self->finish(ref, version, std::move(entry));
        });
    }).detach();
}

void SpeechMaskCache::finish(const std::string& ref, const std::string& version, std::optional<Entry> entry) {
    auto run = runs_.find(ref);
    if (run == runs_.end() || run->second.version != version) return;  // a newer version was asked for meanwhile
    auto waiting = std::move(run->second.waiting);
    runs_.erase(run);
    if (entry) {
        entries_[ref] = std::move(*entry);
    } else {
        Entry refused;
        refused.version = version;
        refused.refused = true;
        entries_[ref] = std::move(refused);
    }
    const bool finished = !entries_[ref].refused;
    for (auto& ready : waiting) ready(finished);
}

bool SpeechMaskCache::isFinished(const std::string& ref) const {
    auto known = entries_.find(ref);
    return known != entries_.end() && !known->second.refused;
}

std::optional<std::vector<bool>> SpeechMaskCache::deadAirMask(const std::string& ref) {
    auto known = entries_.find(ref);
    if (known == entries_.end() || known->second.refused) return std::nullopt;
    Entry& entry = known->second;
    if (entry.deadAir) return entry.deadAir;
    if (entry.speech.empty() || entry.peaks.empty()) return std::nullopt;
    entry.deadAir = computeDeadAir(entry.speech, entry.peaks);
    return entry.deadAir;
}

std::vector<bool> SpeechMaskCache::computeDeadAir(const std::vector<bool>& speech, const std::vector<float>& peaks) {
    const std::size_t chunks = speech.size();
    const std::size_t count = peaks.size();
    std::vector<double> loudest(chunks, 1.0);
    for (std::size_t k = 0; k < chunks; ++k) {
        const std::size_t from = count * k / chunks;
        const std::size_t to = std::min(std::max(from + 1, count * (k + 1) / chunks), count);
        for (std::size_t i = from; i < to; ++i) loudest[k] = std::min(loudest[k], static_cast<double>(peaks[i]));
    }
    auto upperMedian = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::vector<double> speaking;
    for (std::size_t k = 0; k < chunks; ++k)
        if (speech[k]) speaking.push_back(loudest[k]);
    const double threshold = speaking.empty() ? 0.56 : std::clamp(upperMedian(speaking) + 0.24, 0.44, 0.8);

    std::vector<bool> deadAir(chunks, false);
    for (std::size_t start = 0; start < chunks;) {
        if (speech[start]) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < chunks && !speech[end]) ++end;
        if (end - start >= kShortestDeadAir &&
            upperMedian(std::vector<double>(loudest.begin() + static_cast<std::ptrdiff_t>(start),
                                            loudest.begin() + static_cast<std::ptrdiff_t>(end))) >= threshold)
            std::fill(deadAir.begin() + static_cast<std::ptrdiff_t>(start), deadAir.begin() + static_cast<std::ptrdiff_t>(end), true);
        start = end;
    }
    return deadAir;
}

void SpeechMaskCache::install(EditorSession& session) {
    auto cache = std::make_shared<SpeechMaskCache>(mainThreadPoster(session));
    session.deadAirMask = [cache](const std::string& ref) { return cache->deadAirMask(ref); };
    session.requestSpeechAnalysis = [cache](const std::string& ref, const std::filesystem::path& file, Ready ready) {
        cache->request(ref, file, std::move(ready));
    };
}

}  // namespace klavora::editor
