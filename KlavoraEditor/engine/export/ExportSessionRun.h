#pragma once
// One export session (a composition rendered and encoded into a file) turned into a single blocking
// delivery step with progress, cancellation and a hard limit on how long a cancelled session may keep
// the queue waiting: after the grace period the run gives up on it, keeps it alive until it really
// ends, and lets the delivery go on.

#include "KlavoraEditor/engine/delivery/DeliveryRunCallbacks.h"
#include "platform/media/movie_writer.h"

#include <any>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace klavora::editor {

struct ExportSessionSnapshot {
    enum class Kind { unknown, waiting, exporting, ended };
    Kind kind = Kind::unknown;
    double progress = 0;
};

// What the run knows of a session.
class ExportSessionControl {
public:
    virtual ~ExportSessionControl() = default;
    // Begins writing; `completion` is called exactly once, from any thread, with the failure or none.
    virtual void start(const std::filesystem::path& url, platform::media::Container fileType,
                       std::function<void(std::exception_ptr)> completion) = 0;
    virtual ExportSessionSnapshot snapshot() = 0;
    // Allowed before, during and after start.
    virtual void cancel() = 0;
};

class ExportSessionRun : public std::enable_shared_from_this<ExportSessionRun> {
public:
    struct Timing {
        double pollInterval = 0.2;
        double cancelGrace = 5.0;
    };

    static std::shared_ptr<ExportSessionRun> make(std::shared_ptr<ExportSessionControl> control, std::any keepAlive,
                                                  Timing timing);

    // Runs the session to `url` on the calling thread's behalf: returns when the file is written,
    // rethrows the session's failure, and throws TaskCancelled when cancelled before it began or
    // abandoned after the grace period. A run performs once.
    void perform(const std::filesystem::path& url, platform::media::Container fileType,
                 const DeliveryRunCallbacks& callbacks);
    void requestCancel();

    // Runs given up on that have not ended yet.
    static std::size_t abandonedCount();

private:
    enum class Stage { idle, running, ended };
    ExportSessionRun(std::shared_ptr<ExportSessionControl> control, std::any keepAlive, Timing timing)
        : control_(std::move(control)), keepAlive_(std::move(keepAlive)), timing_(timing) {}
    void finish(std::exception_ptr failure);

    std::shared_ptr<ExportSessionControl> control_;
    std::any keepAlive_;
    Timing timing_;
    std::mutex lock_;
    std::condition_variable changed_;
    Stage stage_ = Stage::idle;
    bool cancelRequested_ = false;
    std::optional<std::chrono::steady_clock::time_point> cancelledAt_;
    bool finished_ = false;
    std::exception_ptr failure_;
    bool abandoned_ = false;
};

}  // namespace klavora::editor
