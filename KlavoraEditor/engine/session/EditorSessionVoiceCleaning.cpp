// Voice cleaning: each distinct source of the chosen audio clips rendered once with its noise
// suppressed, added to the library beside the original, and the clips pointed at the cleaned copy
// as one undo step. The clips keep their trims, speed and every other setting.

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/SessionFiles.h"

#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/engine/audio/AudioPreparation.h"
#include "KlavoraEditor/engine/audio/AudioToolTargets.h"
#include "KlavoraEditor/engine/session/AudioAnalysisGate.h"
#include "KlavoraEditor/engine/session/MediaFacts.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

namespace {

constexpr const char* kCleaningLabel = "Cleaning voice (pauses during playback)";
constexpr const char* kRelink = "Relink the selected audio before processing it.";

struct VoiceSource {
    std::string ref;
    std::filesystem::path url;
    std::string name;
    std::optional<std::string> folderId;
};

struct CleanedVoices {
    std::filesystem::path staging;
    EditorSession::AssetList assets;  // one per source, in source order
};

// The source seconds a clip plays up to: its trim plus the source frames it uses.
double sourceEndSeconds(const Clip& clip, int64_t fps) {
    const int64_t frames = clip.speed == 1 ? clip.durationFrames
                                           : std::max<int64_t>(1, static_cast<int64_t>(clip.speed * static_cast<double>(clip.durationFrames)));
    return static_cast<double>(clip.trimStartFrame + frames) / static_cast<double>(std::max<int64_t>(fps, 1));
}

}  // namespace

void EditorSession::cleanVoice(const std::set<std::string>& clipIds, const std::string& actionName,
                               Completion<std::vector<std::string>> completion) {
    const Timeline timeline = activeTimeline();
    const std::vector<Clip> clips = audioToolTargets(timeline, clipIds);
    if (!projectURL) throw ClipDerivationError("Save the project before cleaning voice audio.");
    const auto files = resolveManifestEntryURLs();
    std::map<std::string, SourceFileStamp> stamps;
    for (const Clip& clip : clips) {
        auto file = files.find(clip.mediaRef);
        auto asset = mediaAssetsById().find(clip.mediaRef);
        if (file == files.end() || isMediaUnavailable(clip.mediaRef) ||
            (asset != mediaAssetsById().end() && asset->second->isGenerationInProgress()))
            throw ClipDerivationError(kRelink);
        const SourceFileStamp stamp = statFileStamp(file->second);
        if (stamp.kind != SourceFileStamp::Kind::regular) throw ClipDerivationError(kRelink);
        stamps[clip.mediaRef] = stamp;
    }
    if (!mediaReads || !voiceCleanupWriters) throw ClipDerivationError("Voice cleanup could not start.");

    std::vector<VoiceSource> sources;  // sorted by reference: the i-th renders to <i>.m4a
    for (const auto& [ref, stamp] : stamps) {
        auto asset = mediaAssetsById().find(ref);
        const bool known = asset != mediaAssetsById().end() && asset->second;
        sources.push_back({ref, files.at(ref), (known ? asset->second->name : std::string("Audio")) + " Clean Voice",
                           known ? asset->second->folderId : std::nullopt});
    }
    const std::set<std::string> selection = selectedClipIds();
    const std::filesystem::path project = *projectURL;
    const int64_t fps = timeline.fps;
    auto permit = std::make_shared<std::unique_ptr<ConcurrencyGate::Permit>>();
    auto background = [sources, clips, fps, project, permit, backend = mediaReads, writers = voiceCleanupWriters,
                       probe = mediaFileFacts()](
                          const ProgressReporter& progress, const std::atomic<bool>& cancelled) {
        *permit = ConcurrencyGate::audioAnalysis().acquire(cancelled);
        CleanedVoices cleaned;
        cleaned.staging = project / "media" / (".voice-" + makeUuidString() + ".partial");
        try {
            std::filesystem::create_directories(cleaned.staging);
            for (std::size_t i = 0; i < sources.size(); ++i) {
                const VoiceSource& source = sources[i];
                const auto output = cleaned.staging / (std::to_string(i) + ".m4a");
                AudioPreparation::prepareVoiceCleanup(
                    source.url, output,
                    [&cancelled] {
                        if (cancelled) throw OperationCancelled();
                    },
                    progress, i, sources.size(), *backend, *writers);
                auto asset = std::make_shared<LibraryAsset>();
                asset->id = makeUuidString();
                asset->type = MediaKind::audio;
                asset->url = output;
                asset->name = source.name;
                asset->folderId = source.folderId;
                const auto facts = probe(output, MediaKind::audio);
                if (!facts || !std::isfinite(facts->durationSeconds) || facts->durationSeconds <= 0)
                    throw ClipDerivationError("The cleaned audio could not be verified.");
                asset->durationSeconds = facts->durationSeconds;
                asset->hasAudio = facts->hasAudio;
                for (const Clip& clip : clips) {
                    if (clip.mediaRef != source.ref) continue;
                    if (asset->durationSeconds + 1.0 / static_cast<double>(std::max<int64_t>(fps, 1)) <
                        sourceEndSeconds(clip, fps))
                        throw ClipDerivationError(
                            "The cleaned audio does not cover the selected clip. No clips were changed.");
                }
                cleaned.assets.push_back(std::move(asset));
            }
            if (cancelled) throw OperationCancelled();
        } catch (...) {
            removeItemQuietly(cleaned.staging);
            throw;
        }
        return cleaned;
    };
    auto conclude = [this, timeline, selection, files, stamps, sources, clips, project, permit,
                     actionName](CleanedVoices cleaned) {
        permit->reset();
        try {
            verifyDerivationUnchanged(project, timeline, selection, files, stamps);
            std::map<std::string, std::string> assetBySource;
            for (std::size_t i = 0; i < sources.size(); ++i) assetBySource[sources[i].ref] = cleaned.assets[i]->id;
            std::map<std::string, Clip> replacements;
            for (const Clip& clip : clips) {
                const Clip* now = findClip(clip.id);
                if (!now) continue;
                Clip pointed = *now;
                pointed.mediaRef = assetBySource.at(clip.mediaRef);
                replacements[clip.id] = pointed;
            }
            adoptDerivedAssets(cleaned.assets, project, "clean-voice");
            flushManifestFacts();
            const LibraryUndoSnapshot snapshot = librarySelectionSnapshot();
            for (const auto& asset : cleaned.assets) addImportedAsset(asset);
            applySmoothingReplacements(replacements);
            commitDerivedEdit(snapshot, cleaned.assets, actionName);
        } catch (...) {
            removeItemQuietly(cleaned.staging);
            throw;
        }
        removeItemQuietly(cleaned.staging);
        return cleaned;
    };
    std::vector<std::string> ids;
    for (const Clip& clip : clips) ids.push_back(clip.id);
    runMediaOperation<CleanedVoices>(
        kCleaningLabel, ClipDerivationActivity::Kind::audio, std::move(background), std::move(conclude),
        [permit, ids, completion = std::move(completion)](std::optional<CleanedVoices> result, std::exception_ptr error) {
            permit->reset();
            if (!completion) return;
            if (!result) return completion(std::nullopt, error);
            completion(ids, nullptr);
        });
}

}  // namespace klavora::editor
