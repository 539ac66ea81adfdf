#include "KlavoraEditor/ui/delivery/DeliveryWorkspaceModel.h"

#include "KlavoraEditor/core/model/UnicodeText.h"
#include "KlavoraEditor/engine/delivery/DeliveryFileStem.h"
#include "KlavoraEditor/engine/delivery/ExportDestinationGuard.h"
#include "KlavoraEditor/engine/export/SessionExports.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/UserDefaults.h"
#include "KlavoraEditor/ui/delivery/DeliveryPresentation.h"

#include <algorithm>
#include <thread>

namespace klavora::editor {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProjectChanged = "The project changed. Review the export settings and try again.";
constexpr const char* kPickFolder = "Pick the folder to export into.";
constexpr const char* kNoFormat = "This export destination has no output format.";
constexpr const char* kEmptyTimeline = "This timeline is empty, so there is nothing to export.";
constexpr const char* kEnterName = "Enter a file name.";
constexpr const char* kSelectedRangeGone =
    "The selected range is no longer within this timeline. Choose Entire Timeline or mark a new range.";

bool rendersRange(DeliveryArtifact destination) {
    return destination == DeliveryArtifact::video || destination == DeliveryArtifact::audio;
}

std::string messageOf(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "The export could not be prepared.";
}

const nlohmann::json* sourceField(const nlohmann::json& entry, const char* origin, const char* key) {
    const auto source = entry.find("source");
    if (source == entry.end() || !source->is_object()) return nullptr;
    const auto kind = source->find(origin);
    if (kind == source->end() || !kind->is_object()) return nullptr;
    const auto value = kind->find(key);
    if (value == kind->end() || !value->is_string()) return nullptr;
    return &*value;
}

}  // namespace

std::string rawValue(RangeChoice choice) {
    switch (choice) {
    case RangeChoice::entire: return "Entire Timeline";
    case RangeChoice::selected: return "Selected Range";
    case RangeChoice::custom: return "Custom Range";
    }
    return "Entire Timeline";
}

PackageSummary packageSummary(const std::optional<nlohmann::json>& manifest, const std::optional<fs::path>& projectURL) {
    PackageSummary summary;
    if (!manifest) return summary;
    const auto entries = manifest->find("entries");
    if (entries == manifest->end() || !entries->is_array()) return summary;
    for (const auto& entry : *entries) {
        std::optional<fs::path> file;
        bool external = false;
        if (const auto* path = sourceField(entry, "external", "absolutePath")) {
            file = fs::path(path->get<std::string>());
            external = true;
        } else if (const auto* relative = sourceField(entry, "project", "relativePath"); relative && projectURL) {
            file = *projectURL / relative->get<std::string>();
        }
        std::error_code error;
        if (!file || !fs::exists(*file, error)) {
            ++summary.missing;
            continue;
        }
        if (external) ++summary.collect;
        const auto size = fs::file_size(*file, error);
        if (!error) summary.bytes += static_cast<int64_t>(size);
    }
    return summary;
}

DeliveryWorkspaceModel::DeliveryWorkspaceModel(EditorSession& session, DeliveryWorkspaceEnvironment environment, bool renderPreview,
                                               std::optional<FrameRange> initialRange)
    : renderPreview(renderPreview), initialRange(initialRange), session_(session), environment_(std::move(environment)) {
    if (!environment_.queue) environment_.queue = DeliveryQueue::shared();
    if (!environment_.defaults) environment_.defaults = UserDefaults::standard();
    if (!environment_.post) environment_.post = [queue = environment_.queue](std::function<void()> work) { queue->post(std::move(work)); };
    if (!environment_.openProjectMedia) {
        environment_.openProjectMedia = [] {
            std::vector<std::function<bool(const fs::path&)>> tests;
            for (auto& project : ExportDestinationGuard::openProjectDocuments()())
                if (project.mediaNamed)
                    tests.push_back([named = project.mediaNamed](const fs::path& path) { return named(path).has_value(); });
            return tests;
        };
    }
    preparation.onPreparingChange = [this](bool) { changed(); };
}

DeliveryWorkspaceModel::~DeliveryWorkspaceModel() {
    *alive_ = false;
    preparation.onPreparingChange = nullptr;
    preparation.cancel();
    // The background work is short (file tests); waiting keeps it from posting after the panel is gone.
    for (auto& thread : threads_)
        if (thread.joinable()) thread.join();
}

void DeliveryWorkspaceModel::changed() {
    if (onChange) onChange();
}

template <class Work>
void DeliveryWorkspaceModel::afterBackground(Work work) {
    // Copies only: the thread never touches the model; its answer is dropped once the model is gone.
    std::weak_ptr<bool> alive = alive_;
    auto post = environment_.post;
    threads_.emplace_back([work = std::move(work), alive, post]() mutable {
        auto apply = work();
        post([alive, apply = std::move(apply)]() mutable {
            if (const auto live = alive.lock(); live && *live) apply();
        });
    });
}

bool DeliveryWorkspaceModel::checkOutput() const { return environment_.defaults->boolValue(kCheckOutputKey).value_or(true); }

void DeliveryWorkspaceModel::setCheckOutput(bool on) {
    environment_.defaults->setValue(kCheckOutputKey, on);
    changed();
}

// ---- Lifecycle

void DeliveryWorkspaceModel::open() {
    const std::string active = session_.activeTimeline().id;
    selectedTimelineId = active;
    markedRangeTimelineId = active;
    if (const auto& selection = session_.selectedTimelineRange()) {
        const int64_t lower = std::min(selection->startFrame, selection->endFrame);
        const int64_t upper = std::max(selection->startFrame, selection->endFrame);
        if (lower < upper) markedRange = FrameRange{lower, upper};
    }
    syncRangeFromSelection();
    applyInitialDefaults();
    lastTimelineId_ = selectedTimeline().id;
    lastTimelineName_ = selectedTimeline().name;
    lastShown_ = session_.showExportDialog.get();

    afterBackground([manifest = session_.mediaManifest, url = session_.projectURL, this] {
        const PackageSummary summary = packageSummary(manifest, url);
        return [this, summary] {
            klavoraSummary = summary;
            changed();
        };
    });
    sync();
}

void DeliveryWorkspaceModel::sync() {
    const bool shown = session_.showExportDialog.get();
    if (lastShown_ && !shown) preparation.cancel();
    lastShown_ = shown;

    const Timeline& timeline = selectedTimeline();
    if (lastTimelineId_ != timeline.id) {
        lastTimelineId_ = timeline.id;
        lastTimelineName_ = timeline.name;
        if (!nameDraft.isCustomized) nameDraft.value = timeline.name;
        syncRangeFromSelection();
    } else if (lastTimelineName_ != timeline.name) {
        lastTimelineName_ = timeline.name;
        if (!nameDraft.isCustomized) nameDraft.value = timeline.name;
    }

    const CollisionProbeKey key = collisionProbeKey();
    if (probedKey_ != key) startCollisionProbe(key);
}

void DeliveryWorkspaceModel::syncRangeFromSelection() {
    int64_t start = 0;
    int64_t end = timelineEndFrame();
    if (didInitDefaults || !initialRange) {
        if (const auto marked = usableMarkedRange()) {
            rangeChoice = RangeChoice::selected;
            start = marked->start;
            end = marked->end;
        } else {
            rangeChoice = RangeChoice::entire;
        }
    } else {
        start = initialRange->start;
        end = initialRange->end;
        rangeChoice = RangeChoice::custom;
    }
    const int64_t fps = selectedTimeline().fps;
    rangeDraft.start = timecodeString(start, fps);
    rangeDraft.end = timecodeString(end, fps);
}

void DeliveryWorkspaceModel::applyInitialDefaults() {
    if (didInitDefaults) return;
    didInitDefaults = true;
    if (!nameDraft.isCustomized) nameDraft.value = selectedTimeline().name;
    if (!exportDirectory) {
        ExportFolderPlaces places;
        places.remembered = environment_.defaults->stringValue(kLastExportDirectoryKey);
        places.projectURL = session_.projectURL;
        places.movies = environment_.movies;
        places.desktop = environment_.desktop;
        places.home = environment_.home;
        exportDirectory = defaultExportDirectory(places);
    }
}

// ---- Edits

void DeliveryWorkspaceModel::selectTimeline(const std::string& id) {
    selectedTimelineId = id;
    sync();
    changed();
}

void DeliveryWorkspaceModel::setName(const std::string& text) {
    nameDraft = DeliveryNameDraft{text, true};
    sync();
    changed();
}

void DeliveryWorkspaceModel::rememberExportFolder(const fs::path& folder) {
    exportDirectory = folder;
    environment_.defaults->setValue(kLastExportDirectoryKey, folder.string());
    sync();
    changed();
}

// ---- Derived values

const Timeline& DeliveryWorkspaceModel::selectedTimeline() const {
    if (selectedTimelineId)
        for (const auto& timeline : session_.timelines)
            if (timeline.id == *selectedTimelineId) return timeline;
    return session_.activeTimeline();
}

int64_t DeliveryWorkspaceModel::timelineEndFrame() const { return klavora::editor::timelineEndFrame(selectedTimeline().tracks); }

std::optional<FrameRange> DeliveryWorkspaceModel::usableMarkedRange() const {
    const Timeline& timeline = selectedTimeline();
    if (!markedRangeTimelineId || *markedRangeTimelineId != timeline.id || !markedRange) return std::nullopt;
    if (timeline.fps <= 0 || markedRange->start < 0 || markedRange->start >= markedRange->end) return std::nullopt;
    if (markedRange->end > timelineEndFrame()) return std::nullopt;
    return markedRange;
}

std::optional<FrameRange> DeliveryWorkspaceModel::exportRange() const {
    if (!rendersRange(output.destination)) return std::nullopt;
    switch (rangeChoice) {
    case RangeChoice::entire: return std::nullopt;
    case RangeChoice::selected: return usableMarkedRange();
    case RangeChoice::custom: {
        const int64_t fps = selectedTimeline().fps;
        const auto start = DeliveryRangeDraft::frames(rangeDraft.start, fps);
        const auto end = DeliveryRangeDraft::frames(rangeDraft.end, fps);
        if (!start || !end || *start >= *end || *end > timelineEndFrame()) return std::nullopt;
        return FrameRange{*start, *end};
    }
    }
    return std::nullopt;
}

int64_t DeliveryWorkspaceModel::exportFrameCount() const {
    const auto range = exportRange();
    if (rendersRange(output.destination) && rangeChoice == RangeChoice::custom && !range) return 0;
    if (!range) return timelineEndFrame();
    return range->end - range->start;
}

std::optional<std::string> DeliveryWorkspaceModel::rangeError() const {
    if (!rendersRange(output.destination)) return std::nullopt;
    if (rangeChoice == RangeChoice::custom) return rangeDraft.validationMessage(selectedTimeline().fps, timelineEndFrame());
    if (rangeChoice == RangeChoice::selected && !usableMarkedRange()) return std::string(kSelectedRangeGone);
    return std::nullopt;
}

std::optional<std::string> DeliveryWorkspaceModel::contentProblem() const {
    const Timeline& timeline = selectedTimeline();
    const int64_t end = timelineEndFrame();
    switch (output.destination) {
    case DeliveryArtifact::video:
    case DeliveryArtifact::animatedGIF:
        if (end < 1) return std::string(kEmptyTimeline);
        return std::nullopt;
    case DeliveryArtifact::audio: {
        if (timeline.fps < 1 || end < 1) return std::string(AudioDeliveryError::noAudio().what());
        const auto range = exportRange().value_or(FrameRange{0, end});
        const auto& missing = session_.missingMediaRefs;
        const TimelineLookup lookup = [this](const std::string& id) -> std::optional<Timeline> {
            for (const auto& candidate : session_.timelines)
                if (candidate.id == id) return candidate;
            return std::nullopt;
        };
        if (containsAudibleAudio(timeline, range.start, range.end, missing, lookup)) return std::nullopt;
        if (!missing.empty() && containsAudibleAudio(timeline, range.start, range.end, {}, lookup))
            return std::string(AudioDeliveryError::offlineAudio().what());
        return std::string(AudioDeliveryError::noAudio().what());
    }
    default: return std::nullopt;
    }
}

bool DeliveryWorkspaceModel::nameWarningShown() const { return didInitDefaults && trimWhitespaceAndNewlines(nameDraft.value).empty(); }

std::optional<std::string> DeliveryWorkspaceModel::submissionBlocker() const {
    if (nameWarningShown()) return std::string(kEnterName);
    if (auto error = rangeError()) return error;
    return contentProblem();
}

std::vector<RangeChoice> DeliveryWorkspaceModel::offeredRangeChoices() const {
    if (usableMarkedRange()) return {RangeChoice::entire, RangeChoice::selected, RangeChoice::custom};
    return {RangeChoice::entire, RangeChoice::custom};
}

std::optional<std::string> DeliveryWorkspaceModel::rangeNote() const {
    if (rangeChoice == RangeChoice::custom) return std::nullopt;
    const auto range = exportRange();
    if (!range) return std::nullopt;
    const int64_t fps = selectedTimeline().fps;
    return timecodeString(range->start, fps) + " \u2013 " + timecodeString(range->end, fps);
}

DeliveryRequestPlan DeliveryWorkspaceModel::requestPlan() const { return klavora::editor::requestPlan(output); }

std::string DeliveryWorkspaceModel::outputExtension() const { return klavora::editor::outputExtension(requestPlan()); }

std::string DeliveryWorkspaceModel::baseName() const { return deliveryFileStem(nameDraft.value, selectedTimeline().name); }

std::optional<fs::path> DeliveryWorkspaceModel::destinationURL() const {
    if (!exportDirectory) return std::nullopt;
    return *exportDirectory / (baseName() + "." + outputExtension());
}

std::string DeliveryWorkspaceModel::destinationPathText() const {
    const auto url = destinationURL();
    if (!url) return "Pick a folder\u2026";
    return abbreviatingHome(*url, environment_.home);
}

std::string DeliveryWorkspaceModel::folderText() const {
    if (!exportDirectory) return "Choose a folder\u2026";
    return abbreviatingHome(*exportDirectory, environment_.home);
}

std::optional<std::string> DeliveryWorkspaceModel::collisionNote() const {
    if (!collisionResolvedFilename) return std::nullopt;
    return "\"" + baseName() + "." + outputExtension() + "\" already exists, so this will be written as \"" +
           *collisionResolvedFilename + "\".";
}

CollisionProbeKey DeliveryWorkspaceModel::collisionProbeKey() const {
    CollisionProbeKey key;
    key.name = baseName();
    key.ext = outputExtension();
    if (exportDirectory) key.directoryPath = exportDirectory->string();
    for (const auto& job : queue().ledger.jobs)
        if (isActive(job.status)) key.pendingDestinations.push_back(job.outputURL.string());
    return key;
}

OutputNameGuards DeliveryWorkspaceModel::nameGuards() const {
    OutputNameGuards guards;
    for (const auto& job : queue().ledger.jobs)
        if (isActive(job.status)) guards.pendingDestinations.push_back(job.outputURL);
    for (const auto& asset : session_.libraryAssets())
        if (asset) guards.mediaFiles.push_back(asset->url);
    guards.openProjectMedia = environment_.openProjectMedia();
    return guards;
}

void DeliveryWorkspaceModel::startCollisionProbe(const CollisionProbeKey& key) {
    probedKey_ = key;
    const std::uint64_t generation = ++probeGeneration_;
    if (!exportDirectory) {
        collisionResolvedFilename.reset();
        changed();
        return;
    }
    afterBackground([this, generation, folder = *exportDirectory, name = key.name, ext = key.ext, guards = nameGuards()] {
        auto found = klavora::editor::collisionResolvedFilename(folder, name, ext, guards);
        return [this, generation, found] {
            // A probe overtaken by a newer key keeps its answer to itself.
            if (generation != probeGeneration_) return;
            collisionResolvedFilename = found;
            changed();
        };
    });
}

std::vector<CaptionFileDelivery::Group> DeliveryWorkspaceModel::captionGroups() const {
    return CaptionFileDelivery::groups(selectedTimeline());
}

std::optional<CaptionFileDelivery::Group> DeliveryWorkspaceModel::effectiveCaptionGroup() const {
    const auto groups = captionGroups();
    if (groups.empty()) return std::nullopt;
    if (output.pickedCaptionGroupId)
        for (const auto& group : groups)
            if (group.id == *output.pickedCaptionGroupId) return group;
    return groups.front();
}

std::string DeliveryWorkspaceModel::projectName() const {
    if (!session_.projectURL) return "Untitled Project";
    return session_.projectURL->stem().string();
}

// ---- Action bar

std::pair<int64_t, int64_t> DeliveryWorkspaceModel::outputPictureSize() const {
    const Timeline& timeline = selectedTimeline();
    const auto [width, height] = outputSize(output.resolution, double(timeline.width), double(timeline.height));
    return {int64_t(width), int64_t(height)};
}

namespace {

double exportSeconds(int64_t frames, int64_t fps) { return double(frames) / double(fps < 2 ? 1 : fps); }

int64_t bytesPerSecondPerMegapixel(VideoCodec codec) {
    switch (codec) {
    case VideoCodec::h264: return 630'000;
    case VideoCodec::h265: return 320'000;
    case VideoCodec::prores: return 9'000'000;
    case VideoCodec::hdr: return 450'000;
    }
    return 630'000;
}

std::string pictureSize(int64_t width, int64_t height) { return std::to_string(width) + " \u00d7 " + std::to_string(height); }

}  // namespace

int64_t DeliveryWorkspaceModel::estimatedVideoBytes() const {
    const auto [width, height] = outputPictureSize();
    const double megapixels = std::max(double(width) * double(height) / 1'000'000.0, 0.1);
    return int64_t(exportSeconds(exportFrameCount(), selectedTimeline().fps) * megapixels * double(bytesPerSecondPerMegapixel(output.codec)));
}

int64_t DeliveryWorkspaceModel::estimatedAudioBytes() const {
    const double rate = output.audioFormat == AudioDeliveryFormat::m4a ? 24'000 : 192'000;
    return int64_t(exportSeconds(exportFrameCount(), selectedTimeline().fps) * rate);
}

std::vector<std::string> DeliveryWorkspaceModel::exportSummaryFacts() const {
    const Timeline& timeline = selectedTimeline();
    std::vector<std::string> facts{"Duration " + timecodeString(exportFrameCount(), timeline.fps)};
    switch (output.destination) {
    case DeliveryArtifact::video: {
        const auto [width, height] = outputPictureSize();
        facts.push_back(estimatedSizeText(estimatedVideoBytes()));
        facts.push_back(pictureSize(width, height));
        facts.push_back(containerLabel(output.codec));
        break;
    }
    case DeliveryArtifact::audio:
        facts.push_back(estimatedSizeText(estimatedAudioBytes()));
        facts.push_back(title(output.audioFormat));
        facts.push_back("48 kHz \u00b7 Stereo");
        break;
    case DeliveryArtifact::timeline:
        facts.push_back(pictureSize(timeline.width, timeline.height));
        facts.push_back("." + descriptor(output.timelineFormat == InterchangeFormat::fcpxml ? DeliveryFormat::fcpxml : DeliveryFormat::xml).fileExtension);
        break;
    case DeliveryArtifact::klavoraProject:
        facts.push_back(estimatedSizeText(klavoraSummary.bytes));
        facts.push_back(".klproject");
        break;
    case DeliveryArtifact::captions: {
        const auto group = effectiveCaptionGroup();
        const int64_t count = group ? group->captionCount : 0;
        facts.push_back(count == 1 ? "1 caption" : std::to_string(count) + " captions");
        facts.push_back("." + fileExtension(output.captionFormat));
        break;
    }
    case DeliveryArtifact::animatedGIF:
        facts.push_back(pictureSize(timeline.width, timeline.height));
        facts.push_back(".gif");
        break;
    }
    return facts;
}

std::string DeliveryWorkspaceModel::dismissTitle() const {
    return projectHasUnfinishedJob() && !preparation.isPreparing() ? "Continue Editing" : "Cancel";
}

std::string DeliveryWorkspaceModel::dismissAccessibilityLabel() const {
    return preparation.isPreparing() ? "Cancel export preparation" : "Close export settings";
}

std::string DeliveryWorkspaceModel::exportTitle() const {
    if (preparation.isPreparing()) return "Preparing\u2026";
    return queueHasUnfinishedJob() ? "Queue Export" : "Export";
}

std::string DeliveryWorkspaceModel::exportAccessibilityLabel() const {
    return queueHasUnfinishedJob() ? "Queue this export" : "Start export";
}

std::string DeliveryWorkspaceModel::exportTooltip() const {
    return submissionBlocker().value_or("Export using these settings. Existing files are kept.");
}

bool DeliveryWorkspaceModel::exportEnabled() const {
    if (preparation.isPreparing() || submissionBlocker()) return false;
    return output.destination != DeliveryArtifact::captions || effectiveCaptionGroup().has_value();
}

// ---- Jobs

std::string DeliveryWorkspaceModel::exportQueueProjectID() const { return session_.exportQueueProjectID(); }

std::vector<DeliveryJob> DeliveryWorkspaceModel::projectJobs() const { return queue().ledger.jobsForProject(exportQueueProjectID()); }

bool DeliveryWorkspaceModel::projectHasUnfinishedJob() const {
    const auto jobs = projectJobs();
    return std::any_of(jobs.begin(), jobs.end(), [](const DeliveryJob& job) { return isActive(job.status); });
}

bool DeliveryWorkspaceModel::queueHasUnfinishedJob() const { return queue().ledger.hasUnfinishedJob(); }

// ---- Actions

void DeliveryWorkspaceModel::queueExport() {
    if (preparation.isPreparing()) return;
    if (auto blocker = submissionBlocker()) {
        submissionError = blocker;
        changed();
        return;
    }
    const auto range = exportRange();
    if (!exportDirectory) {
        submissionError = kPickFolder;
        changed();
        return;
    }
    const auto plan = requestPlan();
    if (plan.destination == DeliveryArtifact::klavoraProject || plan.destination == DeliveryArtifact::animatedGIF) {
        submissionError.reset();
        if (plan.destination == DeliveryArtifact::klavoraProject) {
            exportProjectPackage(*exportDirectory);
        } else {
            exportGIF(*exportDirectory);
        }
        sync();
        changed();
        return;
    }
    const int64_t revision = session_.projectRevision;
    const auto projectURL = session_.projectURL;
    submissionError.reset();
    EditorSession& session = session_;
    preparation.begin(
        [&session](ExportPreparation::Ready ready, ExportPreparation::Failed) {
            session.captureExportSource("", {}, std::move(ready));
        },
        [this, revision, projectURL, range](ExportSourceCapture capture) { submitPrepared(std::move(capture), revision, projectURL, range); },
        [this](std::exception_ptr error) {
            submissionError = messageOf(error);
            changed();
        });
    changed();
}

void DeliveryWorkspaceModel::submitPrepared(ExportSourceCapture capture, int64_t revision, std::optional<fs::path> projectURL,
                                            std::optional<FrameRange> range) {
    if (!session_.showExportDialog.get()) return;
    if (session_.projectRevision != revision || session_.projectURL != projectURL) {
        submissionError = kProjectChanged;
    } else {
        submitExport(std::move(capture), range);
    }
    sync();
    changed();
}

void DeliveryWorkspaceModel::submitExport(ExportSourceCapture capture, std::optional<FrameRange> range) {
    submissionError.reset();
    if (!exportDirectory) {
        submissionError = kPickFolder;
        return;
    }
    const fs::path folder = *exportDirectory;
    const auto plan = requestPlan();
    const Timeline& timeline = selectedTimeline();
    const std::string timelineId = timeline.id;
    try {
        if (plan.destination == DeliveryArtifact::captions && plan.captionFormat) {
            CaptionExportChoices choices;
            choices.format = *plan.captionFormat;
            choices.wordTiming = output.wordTiming;
            const auto group = effectiveCaptionGroup();
            const bool wordTiming = choices.format == CaptionFileFormat::webVTT && choices.wordTiming;
            const auto lookup = session_.deliverySources().resolveTimeline;
            const auto selection = CaptionFileDelivery::select(timeline, group ? std::optional(group->id) : std::nullopt, wordTiming, lookup);
            const auto outputURL = uniqueOutputURL(folder, baseName(), fileExtension(choices.format), nameGuards());
            SessionExports::submitCaptionFile(session_, timelineId, selection, choices, outputURL, std::move(capture), queue());
        } else if (plan.destination == DeliveryArtifact::audio && plan.audioFormat) {
            AudioExportChoices choices;
            choices.format = *plan.audioFormat;
            choices.range = range;
            const auto outputURL = uniqueOutputURL(folder, baseName(), rawValue(choices.format), nameGuards());
            SessionExports::submitAudio(session_, timelineId, choices, outputURL, std::move(capture), queue(), environment_.backend);
        } else if (!plan.format) {
            submissionError = kNoFormat;
            return;
        } else {
            VideoExportChoices choices;
            choices.format = *plan.format;
            choices.resolution = plan.resolution;
            choices.fcpxmlVersion = plan.fcpxmlVersion;
            choices.fcpxmlTarget = plan.fcpxmlTarget;
            choices.range = range;
            choices.checkOutput = checkOutput();
            const auto outputURL = uniqueOutputURL(folder, baseName(), descriptor(*plan.format).fileExtension, nameGuards());
            SessionExports::submitVideoOrTimeline(session_, timelineId, choices, outputURL, std::move(capture), queue(),
                                                  environment_.backend);
        }
        environment_.defaults->setValue(kLastExportDirectoryKey, folder.string());
    } catch (const std::exception& error) {
        submissionError = error.what();
    }
}

void DeliveryWorkspaceModel::exportProjectPackage(const fs::path& folder) {
    try {
        const auto outputURL = uniqueOutputURL(folder, baseName(), "klproject", nameGuards());
        SessionExports::submitProjectPackage(session_, outputURL, false, DeliveryJobOrigin::manual, queue());
        environment_.defaults->setValue(kLastExportDirectoryKey, folder.string());
    } catch (const std::exception& error) {
        submissionError = error.what();
    }
}

void DeliveryWorkspaceModel::exportGIF(const fs::path& folder) {
    try {
        const auto outputURL = uniqueOutputURL(folder, baseName(), "gif", nameGuards());
        SessionExports::submitGIF(session_, selectedTimeline().id, outputURL, false, DeliveryJobOrigin::manual, queue(),
                                  environment_.backend);
        environment_.defaults->setValue(kLastExportDirectoryKey, folder.string());
    } catch (const std::exception& error) {
        submissionError = error.what();
    }
}

void DeliveryWorkspaceModel::dismiss() {
    preparation.cancel();
    session_.showExportDialog.set(false);
    sync();
}

void DeliveryWorkspaceModel::cancelJob(const std::string& jobID) {
    queue().cancel(jobID);
    sync();
    changed();
}

void DeliveryWorkspaceModel::dismissJob(const std::string& jobID) {
    queue().dismiss(jobID);
    sync();
    changed();
}

void DeliveryWorkspaceModel::clearCompleted() {
    queue().clearFinished(exportQueueProjectID());
    sync();
    changed();
}

void DeliveryWorkspaceModel::dismissFindings(const std::string& jobID, const std::optional<std::set<std::string>>& ids) {
    queue().dismissFindings(jobID, ids);
    changed();
}

void DeliveryWorkspaceModel::toggleExpanded(const std::string& jobID) {
    if (!expandedChecks.erase(jobID)) expandedChecks.insert(jobID);
    changed();
}

}  // namespace klavora::editor
