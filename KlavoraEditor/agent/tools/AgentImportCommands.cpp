#include "KlavoraEditor/agent/tools/AgentImportCommands.h"

#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/tools/AgentLibraryFolderPaths.h"
#include "KlavoraEditor/agent/tools/AgentToolKit.h"
#include "KlavoraEditor/agent/tools/PinnedRemoteDownloader.h"
#include "KlavoraEditor/agent/tools/RemoteImportURLPolicy.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/engine/derived/SolidFill.h"
#include "KlavoraEditor/engine/mediaservices/MediaImportQueue.h"
#include "KlavoraEditor/engine/session/AssetIntakeScanner.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/SessionBackgroundWork.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace klavora::editor::AgentImportCommands {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr const char* kLog = "tools";
constexpr const char* kProjectDeleted = "The project was deleted before the import finished.";
constexpr const char* kUnsupportedMime =
    "' is not supported. It takes: video/mp4, video/quicktime, audio/mpeg, audio/wav, audio/aac, audio/mp4, audio/aiff, "
    "audio/flac, image/png, image/jpeg, image/tiff, image/heic, and for caption files application/x-subrip, text/srt, text/vtt.";
constexpr const char* kCaptionsNotBuilt =
    "media_import: caption files (SubRip and WebVTT) cannot become captions yet, because this editor's caption model is not "
    "built yet. Import the media itself, and add the words with titles_add.";
constexpr std::int64_t kFolderEntryLimit = 100000;
constexpr int kFolderDepthLimit = 64;
constexpr std::int64_t kFolderFileLimit = 10000;
constexpr std::uintmax_t kFolderByteLimit = 536870912000ULL;

std::mutex remoteAccessLock;
std::optional<RemoteAccess> remoteAccess;

std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string extensionOf(const fs::path& path) {
    auto ext = path.extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(ext.begin());
    return lower(ext);
}

std::optional<std::string> extensionForMimeType(const std::string& type) {
    static const std::map<std::string, std::string> table = {
        {"video/mp4", "mp4"},   {"video/mpeg4", "mp4"},  {"video/quicktime", "mov"}, {"audio/mpeg", "mp3"},   {"audio/mp3", "mp3"},
        {"audio/wav", "wav"},   {"audio/x-wav", "wav"},  {"audio/wave", "wav"},      {"audio/aac", "aac"},    {"audio/mp4", "m4a"},
        {"audio/m4a", "m4a"},   {"audio/x-m4a", "m4a"},  {"audio/aiff", "aiff"},     {"audio/x-aiff", "aiff"}, {"audio/aifc", "aifc"},
        {"audio/x-aifc", "aifc"}, {"audio/flac", "flac"}, {"audio/x-flac", "flac"},  {"image/png", "png"},    {"image/jpeg", "jpg"},
        {"image/jpg", "jpg"},   {"image/tiff", "tiff"},  {"image/heic", "heic"},     {"image/heif", "heic"}};
    auto it = table.find(lower(type));
    if (it == table.end()) return std::nullopt;
    return it->second;
}

bool isSubtitleMime(const std::string& type) {
    const auto t = lower(type);
    return t == "application/x-subrip" || t == "text/srt" || t == "text/vtt";
}

double secondsSince2001() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count() - 978307200.0;
}

std::string reasonOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ToolRefusal& refusal) {
        return refusal.message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown error";
    }
}

Json replyObject(const LibraryAsset& asset, const std::string& status) {
    return Json{{"mediaRef", asset.id}, {"status", status}, {"type", AgentToolKit::kindName(asset.type)}};
}

// Work away from the main thread whose result comes back to it; the session is null there when
// it has gone meanwhile.
template <class R>
void offMain(EditorSession& session, std::function<R()> work,
             std::function<void(EditorSession*, std::optional<R>, std::exception_ptr)> done) {
    auto post = mainThreadPoster(session);
    auto alive = session.lifetime();
    EditorSession* raw = &session;
    std::thread([work = std::move(work), done = std::move(done), post, alive, raw]() mutable {
        std::optional<R> result;
        std::exception_ptr error;
        try {
            result = work();
        } catch (...) {
            error = std::current_exception();
        }
        post([done = std::move(done), result = std::move(result), error, alive, raw]() mutable {
            done(alive.expired() ? nullptr : raw, std::move(result), error);
        });
    }).detach();
}

// Answers the call from a step that may throw.
void answerWith(const ToolOutcome& outcome, const std::function<ToolReply()>& step) {
    std::optional<ToolReply> reply;
    std::exception_ptr error;
    try {
        reply = step();
    } catch (...) {
        error = std::current_exception();
    }
    outcome(std::move(reply), error);
}

void removeQuietly(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

bool inLibrary(const EditorSession& session, const std::shared_ptr<LibraryAsset>& asset) {
    auto it = session.mediaAssetsById().find(asset->id);
    return it != session.mediaAssetsById().end() && it->second == asset;
}

void markImportFailed(EditorSession& session, const std::shared_ptr<LibraryAsset>& asset, const std::string& reason) {
    if (!inLibrary(session, asset)) return;
    {
        ObservedMutation mutation(session.observation, "mediaAssets");
        asset->generationStatus = LibraryAsset::GenerationStage::failed;
        asset->generationFailure = reason;
        asset->importInput.reset();
    }
    session.upsertManifestEntries({asset});
    if (session.onCheckpointWanted) session.onCheckpointWanted();
}

void finishImportedFile(EditorSession& session, const std::shared_ptr<LibraryAsset>& asset, std::function<void()> finished) {
    if (!inLibrary(session, asset)) return finished();
    session.finalizeImportedAsset(asset, true)->whenDone([&session, finished](const bool&) {
        if (session.onCheckpointWanted) session.onCheckpointWanted();
        finished();
    });
}

void removeLibraryItem(EditorSession& session, const std::string& assetId) {
    auto assets = session.libraryAssets();
    std::erase_if(assets, [&](const auto& asset) { return asset && asset->id == assetId; });
    session.setMediaAssets(std::move(assets));
    if (session.mediaManifest && session.mediaManifest->contains("entries")) {
        auto manifest = *session.mediaManifest;
        auto& entries = manifest["entries"];
        for (auto it = entries.begin(); it != entries.end();)
            it = it->value("id", "") == assetId ? entries.erase(it) : std::next(it);
        session.assignMediaManifest(std::move(manifest));
    }
}

void moveFileIntoPlace(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    std::error_code moveError;
    fs::rename(from, to, moveError);
    if (!moveError) return;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    removeQuietly(from);
}

// A copy that is never seen half written under its final name.
void copyIntoPlace(const fs::path& source, const fs::path& destination) {
    fs::create_directories(destination.parent_path());
    const fs::path partial = destination.string() + ".partial";
    try {
        fs::copy_file(source, partial, fs::copy_options::overwrite_existing);
        fs::rename(partial, destination);
    } catch (...) {
        removeQuietly(partial);
        throw;
    }
}

struct Context {
    EditorSession& session;
    std::int64_t entryRevision = 0;
    std::optional<std::string> folder;
    std::optional<std::string> name;
    ToolOutcome outcome;
};

using ImportJob = std::function<void(std::function<void()> finished)>;

void requireQueueRoom() {
    if (MediaImportQueue::shared().pendingCount() >= kQueueWaitingLimit)
        throw ToolRefusal("media_import: The import queue is full. Let some imports finish (media_list with pending:true shows them), then try again.");
}

std::optional<std::string> resolvedFolder(Context& context) {
    if (!context.folder) return std::nullopt;
    return AgentLibraryFolderPaths::ensureFolderPath(context.session, *context.folder).first;
}

std::shared_ptr<LibraryAsset> pendingAsset(Context& context, MediaKind kind, const std::string& fileName, const std::string& name,
                                           AssetIntakeInput intake) {
    auto asset = std::make_shared<LibraryAsset>();
    asset->id = makeUuidString();
    asset->url = *context.session.projectURL / "media" / fileName;
    asset->type = kind;
    asset->name = name;
    asset->hasAudio = kind == MediaKind::video;
    asset->folderId = resolvedFolder(context);
    intake.createdAt = secondsSince2001();
    asset->importInput = intake;
    asset->generationStatus = LibraryAsset::GenerationStage::downloading;
    return asset;
}

// The editor's import queue bounds the copies and downloads and lets the quit wait for them. It may
// admit a job from another thread (a finished import, a called-off quit), so the job is posted to
// the main thread, where it finds out whether its session still exists.
void startBackgroundImport(Context& context, const std::shared_ptr<LibraryAsset>& asset, ImportJob job) {
    context.session.addImportedAsset(asset);
    if (context.session.onCheckpointWanted) context.session.onCheckpointWanted();
    MediaImportQueue::shared().enqueue([post = mainThreadPoster(context.session), job = std::move(job)](std::function<void()> finished) {
        post([job, finished] { job(finished); });
    });
}

// ---- Files ----

ToolReply startFileImport(Context& context, const fs::path& source, MediaKind kind) {
    requireQueueRoom();
    const std::string extension = extensionOf(source);
    auto asset = std::make_shared<LibraryAsset>();
    const std::string id = makeUuidString();
    asset = pendingAsset(context, kind, "", context.name.value_or(source.stem().string()), {std::nullopt, source.string(), std::nullopt});
    asset->id = id;
    asset->url = *context.session.projectURL / "media" / ("imported-" + id + "." + extension);
    EditorSession& session = context.session;
    startBackgroundImport(context, asset, [&session, alive = session.lifetime(), asset, source](std::function<void()> finished) {
        if (alive.expired()) return finished();
        const fs::path destination = asset->url;
        const fs::path package = destination.parent_path().parent_path();
        const bool packageExisted = fs::exists(package);
        offMain<bool>(
            session,
            [=] {
                if (packageExisted && !fs::exists(package)) throw ToolRefusal(kProjectDeleted);
                copyIntoPlace(source, destination);
                return true;
            },
            [asset, source, finished](EditorSession* live, std::optional<bool>, std::exception_ptr error) {
                if (!live) return finished();
                if (error) {
                    const auto reason = reasonOf(error);
                    EditorLog::write(EditorLog::Level::error, kLog,
                                     "media_import could not copy path=" + source.string() + " error=" + reason);
                    markImportFailed(*live, asset, reason);
                    return finished();
                }
                finishImportedFile(*live, asset, finished);
            });
    });
    Json reply = replyObject(*asset, "downloading");
    reply["note"] = "The file is copying in the background. Poll media_list with ids:[\"" + asset->id +
                    "\"] until its generationStatus is gone.";
    return ToolReply::json(reply);
}

// ---- Folders ----

// Copies the folder's media files (hidden entries and symbolic links left out) into a new folder
// of the project's media storage; returns the copy of the folder itself.
fs::path copyImportFolder(const fs::path& folder, const fs::path& project) {
    const fs::path media = project / "media";
    const fs::path top = media / ("imported-directory-" + makeUuidString());
    const fs::path inner = top / folder.filename();
    struct Planned {
        fs::path from, to;
    };
    std::vector<Planned> files;
    std::uintmax_t bytes = 0;
    std::int64_t entries = 0;
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::none, error);
    if (error) throw ToolRefusal("The folder could not be read: " + error.message());
    for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (error) throw ToolRefusal("The folder " + folder.string() + " could not be read.");
        const auto& entry = *walk;
        const auto name = entry.path().filename().string();
        if (!name.empty() && name.front() == '.') {
            if (entry.is_directory(error)) walk.disable_recursion_pending();
            continue;
        }
        if (++entries > kFolderEntryLimit)
            throw ToolRefusal("The folder holds more than " + std::to_string(kFolderEntryLimit) + " entries, the most one import walks.");
        if (walk.depth() >= kFolderDepthLimit)
            throw ToolRefusal("The folder nests deeper than " + std::to_string(kFolderDepthLimit) + " levels, the most one import walks.");
        if (entry.is_symlink(error)) continue;  // never followed: a link could lead out of the folder
        if (!entry.is_regular_file(error)) continue;
        if (!mediaKindByExtension(extensionOf(entry.path()))) continue;
        if (static_cast<std::int64_t>(files.size()) + 1 > kFolderFileLimit)
            throw ToolRefusal("The folder holds more than " + std::to_string(kFolderFileLimit) + " media files, the most one import takes.");
        const auto size = entry.file_size(error);
        if (error)
            throw ToolRefusal("The size of " + name + " could not be read, so the folder was refused rather than risk passing the size limit.");
        bytes += size;
        if (bytes > kFolderByteLimit) throw ToolRefusal("The folder's media comes to more than 500 GB, the most one import copies.");
        files.push_back({entry.path(), inner / fs::relative(entry.path(), folder)});
    }
    if (files.empty()) throw ToolRefusal("The folder " + folder.string() + " holds no media that media_import takes.");
    const bool packageExisted = fs::exists(project);
    try {
        fs::create_directories(inner);
        for (const auto& file : files) {
            if (packageExisted && !fs::exists(project)) throw ToolRefusal(kProjectDeleted);
            copyIntoPlace(file.from, file.to);
        }
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(top, ignored);
        throw;
    }
    return inner;
}

bool containsProjectStorage(const fs::path& folder, const fs::path& project) {
    std::error_code ignored;
    const auto root = fs::weakly_canonical(folder, ignored).lexically_normal();
    const auto storage = fs::weakly_canonical(project / "media", ignored).lexically_normal();
    auto relative = storage.lexically_relative(root);
    return !relative.empty() && relative.native().rfind("..", 0) != 0;
}

ToolReply startFolderImport(Context& context, const fs::path& folder) {
    requireQueueRoom();
    EditorSession& session = context.session;
    const std::string baseName = context.name.value_or(folder.filename().string());
    auto placeholder = pendingAsset(context, MediaKind::video, "imported-directory-placeholder-" + makeUuidString() + ".mp4",
                                    baseName + " (folder import)", {std::nullopt, folder.string(), std::nullopt});
    placeholder->hasAudio = true;
    const auto folderId = placeholder->folderId;
    const fs::path project = *session.projectURL;
    startBackgroundImport(context, placeholder, [&session, alive = session.lifetime(), placeholder, folder, project, folderId](
                                                    std::function<void()> finished) {
        if (alive.expired()) return finished();
        auto fail = [placeholder, folder, finished](EditorSession& live, const std::string& reason) {
            EditorLog::write(EditorLog::Level::error, kLog,
                             "media_import folder failed source=" + folder.filename().string() + " error=" + reason);
            markImportFailed(live, placeholder, reason);
            finished();
        };
        offMain<fs::path>(
            session, [=] { return copyImportFolder(folder, project); },
            [placeholder, folder, folderId, finished, fail](EditorSession* live, std::optional<fs::path> copied, std::exception_ptr error) {
                if (!live) return finished();
                if (error) return fail(*live, reasonOf(error));
                const auto revision = live->projectRevision;
                live->importIntoLibrary({*copied}, folderId, revision)
                    ->whenDone([live, placeholder, folder, finished, fail](const EditorSession::LibraryImportSummary& summary) {
                        if (summary.projectChanged)
                            return fail(*live, "The project changed while the folder was importing, so nothing was added. Run media_import again.");
                        if (summary.assetCount < 1)
                            return fail(*live, "The folder " + folder.string() + " holds no media that media_import takes.");
                        removeLibraryItem(*live, placeholder->id);
                        if (live->onCheckpointWanted) live->onCheckpointWanted();
                        EditorLog::write(EditorLog::Level::info, kLog,
                                         "media_import folder done source=" + folder.filename().string() +
                                             " assets=" + std::to_string(summary.assetCount) +
                                             " folders=" + std::to_string(summary.folderCount));
                        finished();
                    });
            });
    });
    Json reply{{"mediaRef", placeholder->id}, {"status", "downloading"}};
    reply["note"] = "The folder is copying in the background. Poll media_list with ids:[\"" + placeholder->id +
                    "\"]; once its generationStatus is gone, the folder's assets are in the library.";
    return ToolReply::json(reply);
}

void importLocalPath(Context& context, const std::string& path) {
    if (path.empty() || (path.front() != '/' && path.front() != '~'))
        throw ToolRefusal("source.path takes an absolute path to a local file or folder.");
    const fs::path source(path);
    std::error_code error;
    const auto status = fs::status(source, error);
    AgentCommandRouter::staleAnalysisRefusal(context.session, context.entryRevision, "media_import");
    if (error || !fs::exists(status)) throw ToolRefusal("Nothing exists at " + path + ".");
    const std::string needsProject = "Importing from a path needs an open project; open or create one with project_control.";
    if (fs::is_directory(status)) {
        if (!context.session.projectURL) throw ToolRefusal(needsProject);
        if (containsProjectStorage(source, *context.session.projectURL))
            throw ToolRefusal("A folder that contains the project's media storage cannot be imported into it.");
        return context.outcome(startFolderImport(context, source), nullptr);
    }
    const std::string extension = extensionOf(source);
    if (extension == "srt" || extension == "vtt") throw ToolRefusal(kCaptionsNotBuilt);
    auto kind = mediaKindByExtension(extension);
    if (!kind)
        throw ToolRefusal("media_import does not take ." + extension +
                          " files. It takes mov, mp4 and m4v video; mp3, wav, aac, m4a, aiff, aifc and flac audio; png, jpg, jpeg, "
                          "tiff and heic images; and srt and vtt caption files.");
    if (!fs::is_regular_file(status)) throw ToolRefusal("source.path names " + path + ", which is not a regular file.");
    if (!context.session.projectURL) throw ToolRefusal(needsProject);
    context.outcome(startFileImport(context, source, *kind), nullptr);
}

// ---- Inline bytes ----

std::optional<std::string> decodeBase64(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        const auto at = alphabet.find(c);
        if (at == std::string::npos) continue;  // padding, line breaks and other characters are skipped
        buffer = (buffer << 6) | static_cast<std::uint32_t>(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// PNG, JPEG and TIFF signatures.
bool startsLikeStillImage(const std::string& bytes) {
    for (std::string_view signature : {std::string_view("\x89PNG\r\n\x1a\n", 8), std::string_view("\xff\xd8\xff", 3),
                                       std::string_view("II*\0", 4), std::string_view("MM\0*", 4)})
        if (bytes.compare(0, signature.size(), signature) == 0) return true;
    return false;
}

void importInlineBytes(Context context, const std::string& base64, const std::string& mimeType) {
    if (base64.size() > kInlineBytesLimit)
        throw ToolRefusal("source.bytes is " + std::to_string(base64.size()) + " characters, past the " +
                          std::to_string(kInlineBytesLimit) + " limit for inline data. Send a larger file as source.path or source.url.");
    if (isSubtitleMime(mimeType)) throw ToolRefusal(kCaptionsNotBuilt);
    if (!context.session.projectURL)
        throw ToolRefusal("Importing bytes needs an open project; open or create one with project_control.");
    const auto extension = extensionForMimeType(mimeType);
    if (!extension) throw ToolRefusal("source.mimeType '" + mimeType + kUnsupportedMime);
    const fs::path file = *context.session.projectURL / "media" / ("imported-" + makeUuidString() + "." + *extension);
    offMain<bool>(
        context.session,
        [base64, file] {
            auto bytes = decodeBase64(base64);
            if (!bytes) throw ToolRefusal("source.bytes is empty or not valid base64.");
            try {
                fs::create_directories(file.parent_path());
                const fs::path partial = file.string() + ".partial";
                {
                    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
                    out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
                    if (!out) throw std::runtime_error("the file could not be written");
                }
                fs::rename(partial, file);
            } catch (const std::exception& e) {
                throw ToolRefusal(std::string("The bytes could not be written to disk: ") + e.what());
            }
            return startsLikeStillImage(*bytes);
        },
        [context, file](EditorSession* live, std::optional<bool> stillImage, std::exception_ptr error) mutable {
            if (!live) {
                removeQuietly(file);
                return context.outcome(std::nullopt, std::make_exception_ptr(ToolRefusal("The project closed before the import finished.")));
            }
            if (error) return context.outcome(std::nullopt, error);
            std::shared_ptr<LibraryAsset> asset;
            try {
                AgentCommandRouter::staleAnalysisRefusal(*live, context.entryRevision, "media_import");
                auto kind = mediaKindByExtension(extensionOf(file));
                if (!kind) throw ToolRefusal("The imported bytes could not be added to the library.");
                asset = std::make_shared<LibraryAsset>();
                asset->id = makeUuidString();
                asset->type = *kind;
                asset->url = file;
                asset->name = context.name.value_or(file.stem().string());
                asset->hasAudio = *kind == MediaKind::video;
            } catch (...) {
                removeQuietly(file);
                return context.outcome(std::nullopt, std::current_exception());
            }
            // The answer waits for the facts of the file.
            live->loadMediaFacts(asset, [context, live, asset, file, stillImage, alive = live->lifetime()](bool readable) mutable {
                if (alive.expired()) {
                    removeQuietly(file);
                    return context.outcome(std::nullopt, std::make_exception_ptr(ToolRefusal("The project closed before the import finished.")));
                }
                answerWith(context.outcome, [&]() -> ToolReply {
                    // FFmpeg plays a lone picture as a one-frame movie; sent as video or sound it is not that media.
                    if (stillImage.value_or(false) && asset->type != MediaKind::image) readable = false;
                    if (!readable) {
                        removeQuietly(file);
                        throw ToolRefusal("The bytes do not decode as " + AgentToolKit::kindName(asset->type) +
                                          " media; check source.mimeType.");
                    }
                    try {
                        AgentCommandRouter::staleAnalysisRefusal(*live, context.entryRevision, "media_import");
                    } catch (...) {
                        removeQuietly(file);
                        throw;
                    }
                    Context here{*live, context.entryRevision, context.folder, context.name, context.outcome};
                    asset->folderId = resolvedFolder(here);
                    live->addImportedAsset(asset);
                    live->clearMediaProblemRefs(asset->id);
                    if (live->onCheckpointWanted) live->onCheckpointWanted();
                    Json reply = replyObject(*asset, "ready");
                    reply["name"] = asset->name;
                    return ToolReply::json(reply);
                });
            });
        });
}

// ---- Addresses ----

RemoteImportURLPolicy::Resolver currentResolver() {
    std::lock_guard lock(remoteAccessLock);
    if (remoteAccess && remoteAccess->resolver) return remoteAccess->resolver;
    return RemoteImportURLPolicy::systemResolve;
}

std::function<bool(const std::string&)> currentAdmits() {
    std::lock_guard lock(remoteAccessLock);
    if (remoteAccess && remoteAccess->admits) return remoteAccess->admits;
    return RemoteImportURLPolicy::isPublicAddress;
}

PinnedRemoteDownloader::Options downloadOptions() {
    PinnedRemoteDownloader::Options options{currentResolver(), currentAdmits(), std::nullopt};
    std::lock_guard lock(remoteAccessLock);
    if (remoteAccess && remoteAccess->trustedCertificates) options.trustedCertificates = fs::path(*remoteAccess->trustedCertificates);
    return options;
}

ToolReply startDownload(Context& context, const std::string& url, const std::string& extension, MediaKind kind,
                        const std::string& fallbackName) {
    requireQueueRoom();
    EditorSession& session = context.session;
    const std::string origin = RemoteImportURLPolicy::origin(url);
    auto asset = pendingAsset(context, kind, "", context.name.value_or(fallbackName), {origin, std::nullopt, std::nullopt});
    asset->url = *session.projectURL / "media" / ("imported-" + asset->id + "." + extension);
    startBackgroundImport(context, asset, [&session, alive = session.lifetime(), asset, url, origin](std::function<void()> finished) {
        if (alive.expired()) return finished();
        const fs::path destination = asset->url;
        const fs::path package = destination.parent_path().parent_path();
        const bool packageExisted = fs::exists(package);
        const auto options = downloadOptions();
        offMain<fs::path>(
            session, [=] { return PinnedRemoteDownloader::fetch(url, kDownloadSizeLimit, kDownloadSeconds, options); },
            [=](EditorSession* live, std::optional<fs::path> downloaded, std::exception_ptr error) {
                if (!live) {
                    if (downloaded) removeQuietly(*downloaded);
                    return finished();
                }
                auto fail = [&](const std::string& reason) {
                    const auto shown = RemoteImportURLPolicy::withOriginsOnly(reason);
                    EditorLog::write(EditorLog::Level::error, kLog, "media_import could not download url=" + origin + " error=" + shown);
                    markImportFailed(*live, asset, shown);
                    finished();
                };
                if (error) return fail(reasonOf(error));
                if (packageExisted && !fs::exists(package)) {
                    removeQuietly(*downloaded);
                    return fail(kProjectDeleted);
                }
                try {
                    moveFileIntoPlace(*downloaded, destination);
                } catch (...) {
                    removeQuietly(*downloaded);
                    return fail(reasonOf(std::current_exception()));
                }
                finishImportedFile(*live, asset, finished);
            });
    });
    Json reply = replyObject(*asset, "downloading");
    reply["note"] = "The download runs in the background. Poll media_list with ids:[\"" + asset->id + "\"] until its generationStatus is gone.";
    return ToolReply::json(reply);
}

void importRemoteURL(Context context, const std::string& url, const std::optional<std::string>& mimeType) {
    auto parts = RemoteImportURLPolicy::parse(url);
    if (!parts) throw ToolRefusal("source.url is not a valid URL.");
    if (parts->scheme != "https") throw ToolRefusal("source.url has to be https.");
    if (parts->user || parts->password) throw ToolRefusal("source.url cannot carry a username or password.");
    if (parts->host.empty()) throw ToolRefusal("source.url has no host.");
    auto resolver = currentResolver();
    auto admits = currentAdmits();
    offMain<RemoteImportResolvedEndpoint>(
        context.session, [=] { return RemoteImportURLPolicy::resolve(url, resolver, admits); },
        [context, url, mimeType, path = parts->path](EditorSession* live, std::optional<RemoteImportResolvedEndpoint>,
                                                     std::exception_ptr error) mutable {
            if (!live) return context.outcome(std::nullopt, std::make_exception_ptr(ToolRefusal("The project closed before the import finished.")));
            answerWith(context.outcome, [&]() -> ToolReply {
                if (error) throw ToolRefusal("source.url was refused: " + reasonOf(error) + ".");
                AgentCommandRouter::staleAnalysisRefusal(*live, context.entryRevision, "media_import");
                const std::string pathExtension = extensionOf(fs::path(path));
                if (mimeType ? isSubtitleMime(*mimeType) : (pathExtension == "srt" || pathExtension == "vtt"))
                    throw ToolRefusal(kCaptionsNotBuilt);
                std::string extension;
                if (mimeType) {
                    auto mapped = extensionForMimeType(*mimeType);
                    if (!mapped) throw ToolRefusal("source.mimeType '" + *mimeType + kUnsupportedMime);
                    extension = *mapped;
                } else {
                    if (pathExtension.empty() || !mediaKindByExtension(pathExtension))
                        throw ToolRefusal("The URL's extension, " + (pathExtension.empty() ? std::string("(none)") : "." + pathExtension) +
                                          ", does not say what kind of media it is. Send source.mimeType, such as 'video/mp4' or 'image/png'.");
                    extension = pathExtension;
                }
                auto kind = mediaKindByExtension(extension);
                if (!kind) throw ToolRefusal("media_import does not take ." + extension + " files.");
                if (!live->projectURL)
                    throw ToolRefusal("Importing from a URL needs an open project; open or create one with project_control.");
                std::string trimmedPath = path;
                while (!trimmedPath.empty() && trimmedPath.back() == '/') trimmedPath.pop_back();
                std::string fallback = fs::path(trimmedPath).stem().string();
                if (fallback.empty()) fallback = "Imported asset";
                Context here{*live, context.entryRevision, context.folder, context.name, context.outcome};
                return startDownload(here, url, extension, *kind, fallback);
            });
        });
}

// ---- Mattes ----

MatteAspect matteAspect(SolidFillAspect aspect) {
    switch (aspect) {
    case SolidFillAspect::project: return MatteAspect::project;
    case SolidFillAspect::sixteenNine: return MatteAspect::sixteenNine;
    case SolidFillAspect::nineSixteen: return MatteAspect::nineSixteen;
    case SolidFillAspect::oneOne: return MatteAspect::oneOne;
    case SolidFillAspect::fourThree: return MatteAspect::fourThree;
    case SolidFillAspect::nineFourteen: return MatteAspect::nineFourteen;
    case SolidFillAspect::twoPointFourOne: return MatteAspect::twoPointFourOne;
    case SolidFillAspect::fourFive: return MatteAspect::fourFive;
    }
    return MatteAspect::project;
}

// The session's own matte operation makes the file and the item; the answer waits for it.
void importMatte(Context context, const Json& matte) {
    rejectUnknownToolArguments(matte, {"hex", "aspectRatio"}, "source.matte");
    auto hex = toolArgumentOptionalString("hex", matte);
    const std::string color = hex ? trimmed(*hex) : std::string();
    if (color.empty()) throw ToolRefusal("source.matte needs hex, the color to fill it with.");
    SolidFillAspect aspect = SolidFillAspect::project;
    if (auto text = toolArgumentOptionalString("aspectRatio", matte)) {
        auto parsed = SolidFillAspects::parse(*text);
        if (!parsed) {
            std::string names;
            for (auto offered : SolidFillAspects::offered())
                names += (names.empty() ? "" : ", ") + SolidFillAspects::rawValue(offered);
            throw ToolRefusal("source.matte.aspectRatio '" + *text + "' is not one of: " + names + ".");
        }
        aspect = *parsed;
    }
    if (!hexColorComponents(color)) throw ToolRefusal("source.matte.hex is not a hex color.");
    EditorSession& session = context.session;
    if (!session.projectURL) throw ToolRefusal("Making a matte needs an open project; open or create one with project_control.");
    AgentCommandRouter::staleAnalysisRefusal(session, context.entryRevision, "media_import");
    const std::string shown = color[0] == '#' ? color : "#" + color;
    const auto folderId = resolvedFolder(context);
    // Made while the file is written, the matte is refused (and its file removed) after any other edit.
    session.createMatte(shown, matteAspect(aspect), folderId, context.name.value_or("Matte " + shown), session.projectRevision,
                        [outcome = context.outcome](std::optional<std::shared_ptr<LibraryAsset>> made, std::exception_ptr error) {
                            if (!made || !*made) {
                                return outcome(std::nullopt, error ? error
                                                                   : std::make_exception_ptr(ToolRefusal("The matte could not be made.")));
                            }
                            Json reply = replyObject(**made, "ready");
                            reply["name"] = (*made)->name;
                            outcome(ToolReply::json(reply), nullptr);
                        });
}

}  // namespace

void setRemoteAccessForTesting(std::optional<RemoteAccess> access) {
    std::lock_guard lock(remoteAccessLock);
    remoteAccess = std::move(access);
}

void mediaImport(ToolCall& call, ToolOutcome outcome) {
    EditorSession& session = call.session;
    const auto& arguments = call.arguments;
    Context context{session, session.projectRevision, std::nullopt, std::nullopt, outcome};
    rejectUnknownToolArguments(arguments, {"folder", "name", "source"}, "media_import");
    auto source = arguments.find("source");
    if (arguments.empty() || source == arguments.end() || !source->is_object())
        throw ToolRefusal("media_import needs source, with exactly one of: path, url, bytes, matte.");
    rejectUnknownToolArguments(*source, {"bytes", "matte", "mimeType", "path", "url"}, "source");
    context.folder = toolArgumentOptionalString("folder", arguments);
    if (context.folder) AgentLibraryFolderPaths::resolveFolderPath(session, *context.folder);
    context.name = toolArgumentOptionalString("name", arguments);

    std::vector<std::string> found;
    if (source->contains("path") && (*source)["path"].is_string()) found.push_back("path");
    const auto bytes = toolArgumentOptionalString("bytes", *source);
    if (bytes) found.push_back("bytes");
    if (source->contains("matte") && (*source)["matte"].is_object()) found.push_back("matte");
    const auto url = toolArgumentOptionalString("url", *source);
    if (url) found.push_back("url");
    if (found.size() != 1)
        throw ToolRefusal("source names " + std::to_string(found.size()) + " sources; send exactly one of: path, url, bytes, matte.");
    const auto mimeType = toolArgumentOptionalString("mimeType", *source);
    if (found[0] == "path") return importLocalPath(context, (*source)["path"].get<std::string>());
    if (found[0] == "bytes") {
        if (!mimeType) throw ToolRefusal("source.bytes needs source.mimeType to say what the bytes are.");
        return importInlineBytes(context, *bytes, *mimeType);
    }
    if (found[0] == "matte") return importMatte(context, (*source)["matte"]);
    importRemoteURL(context, *url, mimeType);
}

void addTools(AgentToolTable& table) { table.add(ToolWireName::mediaImport, mediaImport); }

}  // namespace klavora::editor::AgentImportCommands
