// The render job of an edit preview and its priority watcher: capture the edit source, render
// the before and the candidate files, check the source files, and mark the entry ready. Every
// step re-checks that the project is still the one the preview was made for.
#include "KlavoraEditor/persistence/store/EditPreviewJob.h"

#include "KlavoraEditor/persistence/store/TimelineBook.h"
#include "KlavoraEditor/persistence/store/ToolRefusal.h"

namespace klavora::editor {

namespace {

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "The preview failed.";
    }
}

}  // namespace

void EditPreviewStore::cancel(const std::string& id, const std::string& message) {
    auto entry = find(id);
    if (!entry || entry->state() != Entry::State::rendering) return;
    entry->setState(Entry::State::cancelled);
    entry->setMessage(message);
    if (job_ && job_->entry == entry) {
        job_->cancellation.cancel();
        if (job_->run && !job_->run->outputCommitted()) job_->run->cancel();
    }
}

std::shared_ptr<PreviewSession> EditPreviewStore::verifiedSession(const std::shared_ptr<Job>& job) {
    auto session = job->session.lock();
    if (!session) throw ToolRefusal("The project changed after this preview was requested. Render a fresh comparison.");
    verifyCurrent(*job->entry, *session, job->cancellation);
    return session;
}

void EditPreviewStore::runJob(const std::shared_ptr<Job>& job) {
    auto session = job->session.lock();
    if (!session) {
        discard(job->entry->id);
        finishJob(job);
        return;
    }
    std::function<EditSourceSnapshot()> capture;
    try {
        verifyCurrent(*job->entry, *session, job->cancellation);
        capture = session->snapshotCapture();
    } catch (...) {
        failJob(job, std::current_exception());
        return;
    }
    std::weak_ptr<EditPreviewStore> weak = weak_from_this();
    auto environment = dependencies_.environment;
    environment.runInBackground([weak, job, capture, environment] {
        std::optional<EditSourceSnapshot> snapshot;
        std::exception_ptr error;
        try {
            snapshot = capture();
        } catch (...) {
            error = std::current_exception();
        }
        environment.runOnMain([weak, job, snapshot = std::move(snapshot), error]() mutable {
            if (auto store = weak.lock()) store->afterCapture(job, std::move(snapshot), error);
        });
    });
}

void EditPreviewStore::afterCapture(const std::shared_ptr<Job>& job, std::optional<EditSourceSnapshot> snapshot,
                                    std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
        verifiedSession(job);
        job->entry->source = std::move(snapshot);
        std::filesystem::create_directories(job->entry->directory);
    } catch (...) {
        failJob(job, std::current_exception());
        return;
    }
    watchPriority(job);
    job->lists[0] = job->entry->before;
    job->lists[1] = job->entry->plan.timelines;
    renderStep(job, 0);
}

void EditPreviewStore::renderStep(const std::shared_ptr<Job>& job, int index) {
    PreviewRenderRequest request;
    try {
        auto session = verifiedSession(job);
        const auto& list = job->lists[index];
        const Timeline* timeline = TimelineBook::timelineNamed(job->entry->timelineId, list);
        if (!timeline) throw ToolRefusal("The preview timeline is unavailable.");
        request.timeline = *timeline;
        request.library = job->entry->source->library;
        request.resolveTimeline = TimelineBook::timelineResolver(list);
        request.missingMediaRefs = session->missingMediaRefs();
        request.outputURL = job->entry->directory / (index == 0 ? "before.mp4" : "candidate.mp4");
        request.startFrame = job->entry->startFrame;
        request.endFrame = job->entry->endFrame;
    } catch (...) {
        failJob(job, std::current_exception());
        return;
    }
    std::weak_ptr<EditPreviewStore> weak = weak_from_this();
    auto entry = job->entry;
    job->run = dependencies_.renderer->start(
        request, [entry, index](double fraction) { entry->reportProgress(index, fraction); },
        [weak, job, index](std::optional<PreviewRenderReport> report, std::exception_ptr error) {
            if (auto store = weak.lock()) store->afterRender(job, index, std::move(report), error);
        });
}

void EditPreviewStore::afterRender(const std::shared_ptr<Job>& job, int index, std::optional<PreviewRenderReport> report,
                                   std::exception_ptr error) {
    job->run.reset();
    try {
        if (error) std::rethrow_exception(error);
        if (!report->offlineMediaRefs.empty() || !report->unprocessableMediaRefs.empty())
            throw ToolRefusal("Some preview media could not render. Relink or repair those sources before comparing takes.");
        auto warnings = job->entry->warnings();
        warnings.insert(warnings.end(), report->notes.begin(), report->notes.end());
        job->entry->setWarnings(std::move(warnings));
    } catch (...) {
        failJob(job, std::current_exception());
        return;
    }
    if (index == 0) {
        renderStep(job, 1);
        return;
    }
    std::weak_ptr<EditPreviewStore> weak = weak_from_this();
    auto environment = dependencies_.environment;
    auto snapshot = *job->entry->source;
    environment.runInBackground([weak, job, snapshot, environment] {
        std::vector<std::string> changedFiles;
        std::exception_ptr checkError;
        try {
            changedFiles = snapshot.changedSourceFiles(false, job->cancellation);
        } catch (...) {
            checkError = std::current_exception();
        }
        environment.runOnMain([weak, job, changedFiles, checkError] {
            if (auto store = weak.lock()) store->afterSourceCheck(job, changedFiles, checkError);
        });
    });
}

void EditPreviewStore::afterSourceCheck(const std::shared_ptr<Job>& job, std::vector<std::string> changedFiles,
                                        std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
        if (!changedFiles.empty()) throw ToolRefusal("Source files changed during the preview. Render a fresh comparison.");
        verifiedSession(job);
    } catch (...) {
        failJob(job, std::current_exception());
        return;
    }
    job->entry->setProgress(1);
    job->entry->setState(Entry::State::ready);
    auto warnings = job->entry->warnings();
    warnings.insert(warnings.end(), job->entry->plan.warnings.begin(), job->entry->plan.warnings.end());
    job->entry->setWarnings(std::move(warnings));
    finishJob(job);
}

void EditPreviewStore::failJob(const std::shared_ptr<Job>& job, std::exception_ptr error) {
    if (job->entry->state() != Entry::State::cancelled) {
        job->entry->setState(Entry::State::failed);
        job->entry->setMessage(describe(error));
    }
    std::error_code ignored;
    std::filesystem::remove_all(job->entry->directory, ignored);
    finishJob(job);
}

void EditPreviewStore::finishJob(const std::shared_ptr<Job>& job) {
    job->watcherStopped = true;
    job->run.reset();
    if (job_ == job) job_.reset();
}

void EditPreviewStore::watchPriority(const std::shared_ptr<Job>& job) {
    std::weak_ptr<EditPreviewStore> weakStore = weak_from_this();
    std::weak_ptr<Entry> weakEntry = job->entry;
    std::weak_ptr<Job> weakJob = job;
    dependencies_.environment.runOnMainAfter(std::chrono::milliseconds(100), [weakStore, weakEntry, weakJob] {
        auto store = weakStore.lock();
        auto entry = weakEntry.lock();
        auto job = weakJob.lock();
        if (!store || !entry || !job || job->watcherStopped) return;
        if (store->dependencies_.isExportActive() || store->dependencies_.shouldPause() || entry->session.expired()) {
            store->cancel(entry->id, kPriorityMessage);
            return;
        }
        store->watchPriority(job);
    });
}

}  // namespace klavora::editor
