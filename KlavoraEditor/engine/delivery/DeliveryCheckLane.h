#pragma once
// The checks of completed exports, one at a time in the background: each reads the written file's
// sound and picture through two analyzers, joins what they find with the findings the timeline alone
// gave, and hands every state to its owner. A check never runs while an export runs or while the
// owner asks it to pause; time spent waiting does not count against its active-time budget.
// The lane lives on the main thread; its checks run on threads of their own and post back.

#include "KlavoraEditor/engine/delivery/DeliveryCheckPlan.h"
#include "KlavoraEditor/engine/delivery/DeliveryCheckValues.h"
#include "KlavoraEditor/engine/delivery/OutputSurveyReports.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

class ActiveTimeBudget {
public:
    using Clock = std::chrono::steady_clock;
    explicit ActiveTimeBudget(Clock::duration limit) : limit_(limit), workingSince_(Clock::now()) {}
    void pause();
    void resume();
    bool hasTimeLeft() const;

private:
    mutable std::mutex lock_;
    Clock::duration limit_;
    Clock::duration spent_{0};
    std::optional<Clock::time_point> workingSince_;
};

class DeliveryCheckLane : public std::enable_shared_from_this<DeliveryCheckLane> {
public:
    using Post = std::function<void(std::function<void()>)>;

    struct Work {
        std::string jobID;
        std::filesystem::path outputURL;
        DeliveryCheckPlan plan;
        std::vector<DeliveryCheckFinding> structural;
    };
    struct Analyzers {
        std::function<OutputAudioSurvey::Report(const std::filesystem::path&, const OutputSurveyControl&)> audio;
        std::function<OutputPictureSurvey::Report(const std::filesystem::path&, const OutputSurveyControl&)> picture;
    };

    static std::shared_ptr<DeliveryCheckLane> create(Post post, std::chrono::milliseconds activeTimeLimit = std::chrono::seconds(600),
                                                     std::chrono::milliseconds pausePollInterval = std::chrono::milliseconds(250));

    // Owner hooks, called on the main thread.
    std::function<bool()> shouldPause = [] { return false; };
    std::function<bool()> isExportActive = [] { return false; };
    std::function<bool(const std::string& jobID, const DeliveryCheckState&)> onUpdate = [](const std::string&,
                                                                                           const DeliveryCheckState&) {
        return true;
    };
    // Installed by the program with its media readers; a check without them fails.
    Analyzers analyzers;

    void submit(Work work);
    void cancel(const std::string& jobID);
    void cancelAll();
    // The running check's job (unless cancelled), then the waiting ones in order.
    std::vector<std::string> queuedJobIDs() const;
    bool isIdle() const { return !running_ && waiting_.empty(); }

    // Called on the main thread by the running check only.
    void finish(const std::string& jobID, std::optional<DeliveryCheckState> result);
    void reportProgress(double fraction, const std::string& jobID);

private:
    struct Running {
        std::string jobID;
        std::shared_ptr<std::atomic<bool>> taskCancelled;
        bool cancelled = false;
        int recordedPercent = -1;
    };
    DeliveryCheckLane(Post post, std::chrono::milliseconds limit, std::chrono::milliseconds poll)
        : post_(std::move(post)), activeTimeLimit_(limit), pausePollInterval_(poll) {}
    void pump();

    Post post_;
    std::chrono::milliseconds activeTimeLimit_;
    std::chrono::milliseconds pausePollInterval_;
    std::deque<Work> waiting_;
    std::optional<Running> running_;
};

}  // namespace klavora::editor
