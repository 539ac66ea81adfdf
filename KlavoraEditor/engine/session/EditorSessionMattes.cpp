// Library items made from content held only in memory: solid colour mattes at an aspect of the
// canvas, and image data pasted into the library. Each file is written off the main thread into
// the package's media folder, and carried into the package the session has open at the end when
// the project moved meanwhile.

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/SessionFiles.h"
#include "KlavoraEditor/engine/session/SessionBackgroundWork.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/persistence/store/ToolRefusal.h"

#include <fstream>

namespace klavora::editor {

namespace {

constexpr std::string_view kPackageLog = "package";

std::string normalized(const std::filesystem::path& path) { return path.lexically_normal().generic_string(); }

} // namespace

std::string EditorSession::matteAspectLabel(MatteAspect aspect, int64_t width, int64_t height) {
    switch (aspect) {
    case MatteAspect::project: return std::to_string(width) + "\u00D7" + std::to_string(height);
    case MatteAspect::sixteenNine: return "16:9";
    case MatteAspect::nineSixteen: return "9:16";
    case MatteAspect::oneOne: return "1:1";
    case MatteAspect::fourThree: return "4:3";
    case MatteAspect::nineFourteen: return "9:14";
    case MatteAspect::twoPointFourOne: return "2.39:1";
    case MatteAspect::fourFive: return "4:5";
    }
    return "";
}

std::filesystem::path EditorSession::carryIntoPackage(const std::filesystem::path& file, const std::filesystem::path& package) {
    const auto folder = package / "media";
    std::filesystem::create_directories(folder);
    const auto destination = folder / file.filename();
    std::error_code moved;
    std::filesystem::rename(file, destination, moved);
    if (!moved) return destination;
    std::filesystem::copy_file(file, destination);
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return destination;
}

void EditorSession::createMatte(const std::string& colorHex, MatteAspect aspect, const std::optional<std::string>& folderId,
                                const std::optional<std::string>& name, std::optional<int64_t> expectedRevision,
                                Completion<std::shared_ptr<LibraryAsset>> completion) {
    if (!projectURL) throw ClipDerivationError("Save the project before creating a color matte.");
    const std::filesystem::path package = *projectURL;
    DerivedMediaServices& services = derivedMediaServices();
    const auto [width, height] = services.mattePixelSize(aspect, activeTimeline().width, activeTimeline().height);
    const auto file = package / "media" / ("matte-" + makeUuidString() + ".png");
    std::filesystem::create_directories(file.parent_path());
    const std::string png = services.solidFillPNG(colorHex, width, height);
    const std::string label = name.value_or("Solid Color \u00B7 " + matteAspectLabel(aspect, width, height));
    const bool started = runLibraryWork<bool>(
        [file, png] {
            writeFileAtomically(file, png);
            return true;
        },
        [this, file, package, label, folderId, expectedRevision, completion](std::optional<bool> written, std::exception_ptr error) {
            if (!written) {
                if (completion) completion(std::nullopt, error);
                return;
            }
            if (expectedRevision && *expectedRevision != projectRevision) {
                std::error_code ignored;
                std::filesystem::remove(file, ignored);
                if (completion)
                    completion(std::nullopt, std::make_exception_ptr(ToolRefusal(
                                                 "media_import: the project moved while the matte was being created. "
                                                 "Current revision is " +
                                                 std::to_string(projectRevision) + ". Re-read the project and retry.")));
                return;
            }
            std::filesystem::path placed = file;
            if (projectURL && normalized(*projectURL) != normalized(package)) {
                try {
                    placed = carryIntoPackage(file, *projectURL);
                } catch (const std::exception& failure) {
                    EditorLog::write(EditorLog::Level::error, kPackageLog,
                                     "createMatte: could not carry " + file.filename().string() +
                                         " into the current package: " + failure.what());
                }
            }
            auto asset = std::make_shared<LibraryAsset>();
            asset->id = makeUuidString();
            asset->url = placed;
            asset->type = MediaKind::image;
            asset->name = label;
            asset->folderId = folderId;
            addImportedAsset(asset);
            finalizeImportedAsset(asset, false);
            if (onCheckpointWanted) onCheckpointWanted();
            if (completion) completion(asset, nullptr);
        });
    if (!started) throw ClipDerivationError(kDerivedMediaUnavailable);
}

void EditorSession::intakePastedImage(const std::string& data, const std::string& fileExtension,
                                      std::function<void(std::shared_ptr<LibraryAsset>)> done) {
    const std::string name = "pasted-" + makeUuidString() + "." + fileExtension;
    const auto file = projectURL ? *projectURL / "media" / name : std::filesystem::temp_directory_path() / name;
    const bool started = runLibraryWork<bool>(
        [file, data] {
            writeFileAtomically(file, data);
            return true;
        },
        [this, file, done](std::optional<bool> written, std::exception_ptr error) {
            if (!written) {
                std::string reason = "unknown error";
                try {
                    if (error) std::rethrow_exception(error);
                } catch (const std::exception& failure) {
                    reason = failure.what();
                }
                EditorLog::write(EditorLog::Level::error, kPackageLog, "intakePastedImage: could not write " + reason);
                if (done) done(nullptr);
                return;
            }
            std::filesystem::path placed = file;
            if (projectURL && normalized(file).rfind(normalized(*projectURL) + "/", 0) != 0) {
                try {
                    placed = carryIntoPackage(file, *projectURL);
                } catch (const std::exception& failure) {
                    EditorLog::write(EditorLog::Level::error, kPackageLog,
                                     "intakePastedImage: could not carry " + file.filename().string() +
                                         " into the current package: " + failure.what());
                    std::error_code ignored;
                    std::filesystem::remove(file, ignored);
                    if (done) done(nullptr);
                    return;
                }
            }
            auto asset = importFile(placed, std::nullopt);
            if (asset && onCheckpointWanted) onCheckpointWanted();
            if (done) done(asset);
        });
    if (!started && done) done(nullptr);
}

} // namespace klavora::editor
