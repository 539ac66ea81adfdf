#pragma once
// The editor's usage events: a fixed vocabulary, properties filtered to each event's allowed keys
// and to short tokens, one compact JSON line per event appended to the usage spool on a
// background thread. Recording never blocks on the file system and never reports an error.

#include "KlavoraEditor/server/runtime/UsageSpool.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace klavora::editor::ProductMetrics {

// Allowed property keys of an event; none for a name outside the vocabulary.
const std::vector<std::string>* allowedKeys(const std::string& event);
bool isToken(const std::string& text);
std::int64_t bucket(std::int64_t count);
std::int64_t bucketMilliseconds(double milliseconds);

class Recorder {
public:
    Recorder();
    ~Recorder();
    static Recorder& shared();

    void start(std::shared_ptr<UsageSpool> spool, const std::string& mode, bool launchedByMainApplication);
    void setVisible(bool visible);
    // False when no spool is set; the line is written in the background.
    bool record(const std::string& event, const nlohmann::json& properties);
    void waitUntilWritten();  // tests and shutdown

    // The line for an event at a moment (milliseconds since 1970); none for an unknown event.
    static std::optional<std::string> encode(const std::string& event, const nlohmann::json& properties,
                                             std::int64_t timestampMs, const std::string& editorVersion);

private:
    void run();

    std::mutex stateLock_;
    std::shared_ptr<UsageSpool> spool_;
    std::string launchedBy_ = "standalone";
    bool isVisible_ = false;

    std::mutex queueLock_;
    std::condition_variable queueChanged_;
    std::deque<std::pair<std::shared_ptr<UsageSpool>, std::string>> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace klavora::editor::ProductMetrics
