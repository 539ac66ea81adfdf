#pragma once
// Where speech and dead air are in each library asset's sound, for the dead-air trims: one speech
// analysis per asset and file version, run away from the main thread (one at a time with the other
// audio analyses), the asset's waveform beside it, and the dead-air mask derived on demand. Assets
// whose analysis failed are not analysed again until their file changes. Main thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

class EditorSession;

class SpeechMaskCache : public std::enable_shared_from_this<SpeechMaskCache> {
public:
    // Runs work on the main thread (the session's poster).
    using Post = std::function<void(std::function<void()>)>;
    // Whether the asset's speech mask and waveform are known.
    using Ready = std::function<void(bool finished)>;

    static constexpr double kChunkSeconds = 0.032;
    static constexpr std::size_t kShortestDeadAir = 8;  // chunks: 256 ms

    explicit SpeechMaskCache(Post post) : post_(std::move(post)) {}
    // Running analyses stop at their next check; their outcomes are dropped.
    ~SpeechMaskCache() { *closed_ = true; }

    // Starts the asset's analysis unless it is known, running or refused; `ready` runs on the main
    // thread when it ended (at once when nothing runs).
    void request(const std::string& ref, const std::filesystem::path& file, Ready ready);
    bool isFinished(const std::string& ref) const;
    // None before the analysis, and for media whose sound holds no speech.
    std::optional<std::vector<bool>> deadAirMask(const std::string& ref);

    // One entry per chunk: true for a run of at least 8 non-speech chunks most of whose loudest
    // waveform points are quiet relative to the speech. Peaks run from 0 (full scale) to 1 (quiet).
    static std::vector<bool> computeDeadAir(const std::vector<bool>& speech, const std::vector<float>& peaks);

    // Installs a cache as the session's dead-air masks and speech analysis requests.
    static void install(EditorSession& session);

private:
    struct Entry {
        std::string version;  // the file version analysed
        std::vector<bool> speech;
        std::vector<float> peaks;
        std::optional<std::vector<bool>> deadAir;
        bool refused = false;
    };
    struct Run {
        std::string version;
        std::vector<Ready> waiting;
    };

    void finish(const std::string& ref, const std::string& version, std::optional<Entry> entry);

    Post post_;
    std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
    std::map<std::string, Entry> entries_;
    std::map<std::string, Run> runs_;
};

}  // namespace klavora::editor
