#include "KlavoraEditor/engine/delivery/DeliveryCheckLane.h"

#include "KlavoraEditor/engine/delivery/DeliveryCheckFindings.h"
#include "KlavoraEditor/persistence/store/CancellationToken.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <thread>

namespace klavora::editor {

void ActiveTimeBudget::pause() {
    std::lock_guard lock(lock_);
    if (workingSince_) {
        spent_ += Clock::now() - *workingSince_;
        workingSince_.reset();
    }
}

void ActiveTimeBudget::resume() {
    std::lock_guard lock(lock_);
    if (!workingSince_) workingSince_ = Clock::now();
}

bool ActiveTimeBudget::hasTimeLeft() const {
    std::lock_guard lock(lock_);
    auto spent = spent_;
    if (workingSince_) spent += Clock::now() - *workingSince_;
    return spent < limit_;
}

std::shared_ptr<DeliveryCheckLane> DeliveryCheckLane::create(Post post, std::chrono::milliseconds activeTimeLimit,
                                                             std::chrono::milliseconds pausePollInterval) {
    return std::shared_ptr<DeliveryCheckLane>(new DeliveryCheckLane(std::move(post), activeTimeLimit, pausePollInterval));
}

void DeliveryCheckLane::submit(Work work) {
    if (!onUpdate(work.jobID, DeliveryCheckState::waiting())) return;
    waiting_.push_back(std::move(work));
    pump();
}

std::vector<std::string> DeliveryCheckLane::queuedJobIDs() const {
    std::vector<std::string> ids;
    if (running_ && !running_->cancelled) ids.push_back(running_->jobID);
    for (const auto& work : waiting_) ids.push_back(work.jobID);
    return ids;
}

namespace {

// What the background check shares with the lane: the way back to the main thread and the check's
// own cancellation. Every hop to the main thread fails with a cancellation once the lane is gone.
struct CheckContext {
    std::weak_ptr<DeliveryCheckLane> lane;
    DeliveryCheckLane::Post post;
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::shared_ptr<ActiveTimeBudget> budget;
    std::chrono::milliseconds pollInterval;

    template <class T>
    T onMain(std::function<T(DeliveryCheckLane&)> work) const {
        auto answer = std::make_shared<std::promise<T>>();
        auto future = answer->get_future();
        post([lane = lane, work, answer] {
            auto strong = lane.lock();
            if (!strong) {
                answer->set_exception(std::make_exception_ptr(TaskCancelled()));
                return;
            }
            try {
                answer->set_value(work(*strong));
            } catch (...) {
                answer->set_exception(std::current_exception());
            }
        });
        return future.get();
    }

    void waitUntilClear() const {
        for (;;) {
            if (*cancelled || lane.expired()) throw TaskCancelled();
            const bool hold = onMain<bool>([](DeliveryCheckLane& l) { return l.isExportActive() || l.shouldPause(); });
            if (!hold) break;
            budget->pause();
            const auto until = std::chrono::steady_clock::now() + pollInterval;
            while (std::chrono::steady_clock::now() < until) {
                if (*cancelled) throw TaskCancelled();
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                    std::chrono::milliseconds(10), until - std::chrono::steady_clock::now()));
            }
        }
        budget->resume();
        if (*cancelled) throw TaskCancelled();
    }

    bool checkpoint() const {
        waitUntilClear();
        return budget->hasTimeLeft();
    }
};

std::string describeFailure(std::exception_ptr error, const std::string& phase) {
    try {
        std::rethrow_exception(error);
    } catch (const TaskCancelled&) {
        return "reading " + phase + " stalled.";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "reading " + phase + " failed.";
    }
}

std::optional<DeliveryCheckState> runCheck(const DeliveryCheckLane::Work& work, const DeliveryCheckLane::Analyzers& analyzers,
                                           const CheckContext& context) {
    auto progressTo = [&](double fraction) {
        context.post([lane = context.lane, fraction, id = work.jobID] {
            if (auto strong = lane.lock()) strong->reportProgress(fraction, id);
        });
    };
    bool hasTime = false;
    try {
        hasTime = context.checkpoint();
    } catch (...) {
        if (*context.cancelled) return std::nullopt;
        return DeliveryCheckState::failed("The check stopped before it finished.");
    }
    if (!hasTime) {
        DeliveryCheckReport report;
        report.findings = finalFindings(work.structural);
        report.partial = true;
        report.fps = work.plan.fps;
        return DeliveryCheckState::finished(std::move(report));
    }
    std::error_code ec;
    if (!std::filesystem::exists(work.outputURL, ec))
        return DeliveryCheckState::skipped("The exported file was moved or deleted before it could be checked.");
    try {
        context.onMain<bool>([id = work.jobID](DeliveryCheckLane& lane) {
            lane.reportProgress(0, id);
            return true;
        });
    } catch (...) {
        return std::nullopt;
    }
    std::vector<std::string> messages;
    bool incomplete = false;
    std::optional<OutputAudioSurvey::Report> audio;
    std::optional<OutputPictureSurvey::Report> picture;
    auto control = [&](double base, double share) {
        return OutputSurveyControl{[&context] { return context.checkpoint(); },
                                   [progressTo, base, share](double p) { progressTo(base + p * share); }};
    };
    try {
        if (!analyzers.audio) throw std::runtime_error("the sound could not be read here.");
        audio = analyzers.audio(work.outputURL, control(0, 0.3));
    } catch (...) {
        if (*context.cancelled) return std::nullopt;
        messages.push_back(describeFailure(std::current_exception(), "sound"));
        incomplete = true;
    }
    if (*context.cancelled) return std::nullopt;
    try {
        if (!analyzers.picture) throw std::runtime_error("the picture could not be read here.");
        picture = analyzers.picture(work.outputURL, control(0.3, 0.7));
    } catch (...) {
        if (*context.cancelled) return std::nullopt;
        messages.push_back(describeFailure(std::current_exception(), "picture"));
        incomplete = true;
    }
    if (*context.cancelled) return std::nullopt;
    if (!audio && !picture) {
        return DeliveryCheckState::failed(messages.empty() ? "The exported file could not be read."
                                                           : "The exported file could not be read: " + messages.front());
    }
    std::vector<DeliveryCheckFinding> findings = work.structural;
    if (picture) {
        auto black = pictureFindings(work.plan, work.structural, picture->blackRuns, picture->framesPerSecond);
        findings.insert(findings.end(), black.begin(), black.end());
    }
    if (audio) {
        auto sound = audioFindings(work.plan, *audio);
        findings.insert(findings.end(), sound.begin(), sound.end());
    }
    DeliveryCheckReport report;
    report.findings = finalFindings(mergedFindings(std::move(findings)));
    report.partial = incomplete || (audio && audio->partial) || (picture && picture->partial);
    report.fps = work.plan.fps;
    if (audio) report.integratedLoudness = audio->integratedLoudness;
    return DeliveryCheckState::finished(std::move(report));
}

}  // namespace

void DeliveryCheckLane::pump() {
    if (running_ || waiting_.empty()) return;
    Work work = std::move(waiting_.front());
    waiting_.pop_front();
    Running running;
    running.jobID = work.jobID;
    running.taskCancelled = std::make_shared<std::atomic<bool>>(false);
    CheckContext context{weak_from_this(), post_, running.taskCancelled,
                         std::make_shared<ActiveTimeBudget>(activeTimeLimit_), pausePollInterval_};
    running_ = running;
    std::thread([work = std::move(work), analyzers = analyzers, context] {
        std::optional<DeliveryCheckState> result;
        try {
            result = runCheck(work, analyzers, context);
        } catch (...) {
            result.reset();
        }
        context.post([lane = context.lane, id = work.jobID, result] {
            if (auto strong = lane.lock()) strong->finish(id, result);
        });
    }).detach();
}

void DeliveryCheckLane::reportProgress(double fraction, const std::string& jobID) {
    if (!running_ || running_->jobID != jobID || running_->cancelled) return;
    const double clamped = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    const int percent = static_cast<int>(std::llround(clamped * 100));
    if (percent <= running_->recordedPercent) return;
    running_->recordedPercent = percent;
    if (!onUpdate(jobID, DeliveryCheckState::running(clamped))) cancel(jobID);
}

void DeliveryCheckLane::finish(const std::string& jobID, std::optional<DeliveryCheckState> result) {
    if (!running_ || running_->jobID != jobID) return;
    const bool cancelled = running_->cancelled;
    running_.reset();
    if (!cancelled) onUpdate(jobID, result ? *result : DeliveryCheckState::failed("The check stopped before it finished."));
    pump();
}

void DeliveryCheckLane::cancel(const std::string& jobID) {
    const auto found = std::find_if(waiting_.begin(), waiting_.end(), [&](const Work& w) { return w.jobID == jobID; });
    if (found != waiting_.end()) {
        waiting_.erase(found);
        onUpdate(jobID, DeliveryCheckState::canceled());
    }
    if (running_ && running_->jobID == jobID && !running_->cancelled) {
        running_->cancelled = true;
        *running_->taskCancelled = true;
        onUpdate(jobID, DeliveryCheckState::canceled());
    }
}

void DeliveryCheckLane::cancelAll() {
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (const auto& work : waiting) onUpdate(work.jobID, DeliveryCheckState::canceled());
    if (running_ && !running_->cancelled) cancel(running_->jobID);
}

}  // namespace klavora::editor
