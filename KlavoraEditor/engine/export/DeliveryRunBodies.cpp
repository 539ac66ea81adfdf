#include "KlavoraEditor/engine/export/DeliveryRunBodies.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/engine/delivery/DeliveryAnalyticsRun.h"
#include "KlavoraEditor/engine/delivery/DeliveryErrors.h"
#include "KlavoraEditor/engine/delivery/StagedDelivery.h"
#include "KlavoraEditor/engine/export/AudioMixFileWriter.h"
#include "KlavoraEditor/engine/export/VideoDeliveryTransaction.h"
#include "KlavoraEditor/engine/interchange/InterchangeDelivery.h"

#include <fstream>
#include <thread>

namespace klavora::editor {

namespace DeliveryRuns {

namespace {

void logLine(bool error, const std::string& line) {
    EditorLog::write(error ? EditorLog::Level::error : EditorLog::Level::info, "delivery", line);
}

// The lines and usage events one kind of run writes when it ends.
struct RunLog {
    std::optional<std::string> succeeded;
    std::string cancelled;
    std::string failedPrefix;
    bool recordsFinished = true;
};

// The common frame: the body runs on a thread of its own with the run's callbacks; its report (if
// any) and its end reach the service on the main thread, then the queue's `finished`.
void runInBackground(const std::shared_ptr<DeliveryService>& service, std::function<void()> finished,
                     std::function<std::optional<DeliveryRunReport>(const DeliveryRunCallbacks&)> body, RunLog log,
                     std::optional<DeliveryAnalyticsRun> analytics) {
    DeliveryRunCallbacks callbacks = service->makeRunCallbacks();
    std::thread([service, callbacks, body = std::move(body), log = std::move(log), analytics,
                 finished = std::move(finished)]() mutable {
        std::optional<DeliveryRunReport> report;
        std::exception_ptr failure;
        try {
            report = body(callbacks);
        } catch (...) {
            failure = std::current_exception();
        }
        service->post([service, report, failure, log, analytics, finished = std::move(finished)] {
            if (!failure) {
                service->setProgress(1);
                if (report) service->mediaReport = report;
                if (log.succeeded) logLine(false, *log.succeeded);
                if (analytics && log.recordsFinished) analytics->recordFinished();
            } else if (service->endRun(failure)) {
                logLine(false, log.cancelled);
            } else {
                logLine(true, log.failedPrefix + service->error.value_or(""));
                if (analytics) analytics->recordFailed();
            }
            finished();
        });
    }).detach();
}

void beginCommonRun(const std::shared_ptr<DeliveryService>& service, const std::optional<ExportSourceCapture>& exportSource) {
    service->exportSource = exportSource;
    service->beginRun();
}

// Ends a run before any delivery began (a refused range): failed with the message, nothing logged.
void failBeforeStart(const std::shared_ptr<DeliveryService>& service, const std::string& message,
                     const std::function<void()>& finished) {
    service->fail(message);
    finished();
}

// Writes bytes to the staging file.
void writeBytes(const std::filesystem::path& staging, const std::string& bytes) {
    std::ofstream out(staging, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("The file " + staging.filename().string() + " could not be written.");
}

}  // namespace

DeliveryQueue::Work videoOrInterchange(VideoOrInterchangeInputs inputs, ExportBackend backend) {
    return [inputs = std::move(inputs), backend = std::move(backend)](std::shared_ptr<DeliveryService> service,
                                                                      std::function<void()> finished) {
        beginCommonRun(service, inputs.exportSource);
        const auto format = descriptor(inputs.format);
        if (inputs.range) {
            try {
                DeliveryRange::validate(inputs.timeline, *inputs.range);
                if (!format.codec) throw DeliveryRangeInvalid(DeliveryRangeInvalid::kVideoOrAudioOnly);
            } catch (const DeliveryRangeInvalid& refusal) {
                failBeforeStart(service, refusal.what(), finished);
                return;
            }
        }
        const std::string origin = rawValue(inputs.origin);
        const auto preLand = service->preLandCheckWith(inputs.preLandCheck);
        if (!format.codec) {
            auto analytics = DeliveryAnalyticsRun::make(format.fileExtension, formatKey(inputs.format), "none", origin);
            analytics.recordStarted();
            if (!service->cancellationRequested() && !service->outputCommitted()) service->stage = DeliveryRunStage::rendering;
            if (service->onPhaseChange) service->onPhaseChange(DeliveryPhase::exporting);
            logLine(false, "export requested format=" + format.fileExtension);
            RunLog log{"export done format=" + format.fileExtension, "export cancelled format=" + format.fileExtension,
                       "export error format=" + format.fileExtension + ": "};
            TimecodeReader timecodes;
            if (backend.probe)
                timecodes = [probe = backend.probe](const std::filesystem::path& file) -> std::optional<EmbeddedTimecode> {
                    const auto timecode = probe->load(file.string())->start_timecode();
                    if (!timecode) return std::nullopt;
                    return EmbeddedTimecode{timecode->frame, timecode->quanta, timecode->drop_frame};
                };
            runInBackground(
                service, std::move(finished),
                [inputs, preLand, timecodes](const DeliveryRunCallbacks& callbacks) -> std::optional<DeliveryRunReport> {
                    InterchangeDeliveryRequest request{inputs.timeline,      inputs.resolver,    inputs.resolveTimeline,
                                                       inputs.format,        inputs.fcpxmlVersion, inputs.fcpxmlTarget,
                                                       inputs.outputURL,     inputs.overwriteExisting, preLand, timecodes};
                    runStagedDelivery(request.outputURL, request.overwriteExisting, request.preLandCheck, callbacks,
                                      [&](const std::filesystem::path& staging, const CancellationToken& token) {
                                          writeInterchange(staging, request, token);
                                      });
                    return std::nullopt;
                },
                log, analytics);
            return;
        }
        VideoDeliveryRequest request;
        request.timeline = inputs.timeline;
        request.resolver = inputs.resolver;
        request.resolveTimeline = inputs.resolveTimeline;
        request.format = inputs.format;
        request.resolution = inputs.resolution;
        request.missingMediaRefs = inputs.missingMediaRefs;
        request.outputURL = inputs.outputURL;
        request.overwriteExisting = inputs.overwriteExisting;
        request.preLandCheck = preLand;
        request.exportRange = inputs.range;
        auto analytics = DeliveryAnalyticsRun::make("video", formatKey(inputs.format), resolutionKey(inputs.resolution), origin);
        analytics.recordStarted();
        const bool hdr = inputs.format == DeliveryFormat::hevcHDR;
        if (!hdr)
            logLine(false, "export requested format=" + caseName(inputs.format) + " resolution=" + rawValue(inputs.resolution));
        RunLog log = hdr ? RunLog{"hdr export ok", "hdr export cancelled", "hdr export error: "}
                         : RunLog{"export ok", "export cancelled", "export error: "};
        runInBackground(
            service, std::move(finished),
            [request, backend, hdr](const DeliveryRunCallbacks& callbacks) -> std::optional<DeliveryRunReport> {
                return hdr ? VideoDelivery::deliverHDRVideo(request, callbacks, backend)
                           : VideoDelivery::deliverVideo(request, callbacks, backend);
            },
            log, analytics);
    };
}

DeliveryQueue::Work audio(AudioInputs inputs, ExportBackend backend) {
    return [inputs = std::move(inputs), backend = std::move(backend)](std::shared_ptr<DeliveryService> service,
                                                                      std::function<void()> finished) {
        beginCommonRun(service, inputs.exportSource);
        auto analytics = DeliveryAnalyticsRun::audioRun(inputs.request.format, rawValue(inputs.origin));
        analytics.recordStarted();
        AudioDeliveryRequest request = inputs.request;
        request.preLandCheck = service->preLandCheckWith(inputs.request.preLandCheck);
        runInBackground(
            service, std::move(finished),
            [request, backend](const DeliveryRunCallbacks& callbacks) -> std::optional<DeliveryRunReport> {
                return runAudioDelivery(request, callbacks, backend);
            },
            RunLog{std::nullopt, "audio export cancelled", "audio export failed: "}, analytics);
    };
}

DeliveryQueue::Work gif(GIFInputs inputs, ExportBackend backend) {
    return [inputs = std::move(inputs), backend = std::move(backend)](std::shared_ptr<DeliveryService> service,
                                                                      std::function<void()> finished) {
        service->beginRun();
        logLine(false, "export requested format=gif");
        auto analytics = DeliveryAnalyticsRun::gifRun(rawValue(inputs.origin));
        analytics.recordStarted();
        AnimatedGIFDeliveryRequest request = inputs.request;
        request.preLandCheck = service->preLandCheckWith(inputs.request.preLandCheck);
        runInBackground(
            service, std::move(finished),
            [request, backend](const DeliveryRunCallbacks& callbacks) -> std::optional<DeliveryRunReport> {
                return VideoDelivery::deliverAnimatedGIF(request, callbacks, backend);
            },
            RunLog{"export ok format=gif", "export cancelled format=gif", "export error format=gif: "}, analytics);
    };
}

DeliveryQueue::Work captionFile(CaptionFileInputs inputs) {
    return [inputs = std::move(inputs)](std::shared_ptr<DeliveryService> service, std::function<void()> finished) {
        beginCommonRun(service, inputs.exportSource);
        const std::string ext = fileExtension(inputs.format);
        auto analytics = DeliveryAnalyticsRun::captionsRun(inputs.format, rawValue(inputs.origin));
        analytics.recordStarted();
        if (!service->cancellationRequested() && !service->outputCommitted()) service->stage = DeliveryRunStage::rendering;
        if (service->onPhaseChange) service->onPhaseChange(DeliveryPhase::exporting);
        logLine(false, "caption file export requested format=" + ext + " cues=" + std::to_string(inputs.cueCount));
        const auto preLand = service->preLandCheckWith(inputs.preLandCheck);
        RunLog log{"caption file export done format=" + ext, "caption file export cancelled format=" + ext,
                   "caption file export error format=" + ext + ": "};
        runInBackground(
            service, std::move(finished),
            [inputs, preLand](const DeliveryRunCallbacks& callbacks) -> std::optional<DeliveryRunReport> {
                runStagedDelivery(inputs.outputURL, inputs.overwriteExisting, preLand, callbacks,
                                  [&](const std::filesystem::path& staging, const CancellationToken&) {
                                      writeBytes(staging, inputs.data);
                                  });
                return std::nullopt;
            },
            log, analytics);
    };
}

}  // namespace DeliveryRuns

}  // namespace klavora::editor
