#include "KlavoraEditor/persistence/packagefiles/ProjectPackageWriter.h"

#include "KlavoraEditor/core/foundation/CanonicalJsonWriter.h"
#include "KlavoraEditor/persistence/package/EarlierEditorNotice.h"
#include "KlavoraEditor/persistence/package/PackageFiles.h"
#include "KlavoraEditor/persistence/package/ProjectPackageMember.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"
#include "KlavoraEditor/persistence/packagefiles/PackageAssembly.h"
#include "KlavoraEditor/persistence/store/EditSourceSnapshot.h"
#include "KlavoraEditor/persistence/store/ShotCatalogIssue.h"
#include "platform/fs/fs.h"

#include <fstream>

namespace klavora::editor {

namespace {

bool defaultReadable(const nlohmann::json& entry, const std::filesystem::path& file) {
    auto type = entry.find("type");
    if (type != entry.end() && type->is_string() && (*type == "lottie" || *type == "retiredAnimation")) return false;
    // The user's own media may be reached through a link, as the library reads it.
    std::error_code error;
    return std::filesystem::is_regular_file(file, error) && std::ifstream(file, std::ios::binary).good();
}

void writeMember(const std::filesystem::path& folder, const std::string& name, const std::string& bytes) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) throw std::filesystem::filesystem_error("cannot write", folder / name, std::make_error_code(std::errc::io_error));
}

bool existsHere(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

PackageWriterReport ProjectPackageWriter::collect(const ProjectFormat& document, const nlohmann::json& manifest,
                                                  const nlohmann::json& generationLog,
                                                  const std::optional<nlohmann::json>& shotCatalog,
                                                  const std::optional<Path>& sourcePackage, const Path& destination,
                                                  bool replaceExisting, Options options) {
    if (document.klavoraFormat >= 5 && !shotCatalog)
        throw ShotCatalogIssue("Restore the unreadable shot notes before collecting this project.");
    if (shotCatalog) {
        EditSourceSnapshot::validateShotCatalog(*shotCatalog);
        if (CanonicalJsonWriter::write(*shotCatalog).size() > 4'194'304)
            throw ShotCatalogIssue("Shot notes exceed the 4 MiB limit.");
    }
    if (!options.proveReadable) options.proveReadable = defaultReadable;
    if (!options.lutLibrary) options.lutLibrary = PackageAssembly::defaultLUTLibrary();
    const auto& cancellation = options.cancellation;

    PackageAssembly assembly(destination, cancellation);
    try {
        // Media entries, in order; the output keeps the input's order and length.
        nlohmann::json outputManifest = manifest;
        nlohmann::json outputEntries = nlohmann::json::array();
        const auto entries = manifest.value("entries", nlohmann::json::array());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            cancellation.check();
            auto entry = entries[i];
            std::exception_ptr stagingError;
            try {
                const auto* external = EditSourceSnapshot::entrySource(entry, "external", "absolutePath");
                const auto* relative = EditSourceSnapshot::entrySource(entry, "project", "relativePath");
                std::optional<Path> file;
                if (external) file = PackageAssembly::resolveOrigin(external->get<std::string>(), false, sourcePackage);
                else if (relative) file = PackageAssembly::resolveOrigin(relative->get<std::string>(), true, sourcePackage);
                std::error_code error;
                bool present = file && std::filesystem::exists(*file, error);
                if (present && external && !options.proveReadable(entry, *file)) present = false;
                if (present) {
                    std::string name = file->filename().string();
                    if (external) {
                        name = "import-" + entry.value("id", std::string()).substr(0, 8);
                        if (!file->extension().empty()) name += file->extension().string();
                    }
                    auto [path, copied] = assembly.stage(*file, "media", name);
                    if (external) assembly.report.collected.push_back(entry.value("id", std::string()));
                    else if (copied) ++assembly.report.copiedInternal;
                    entry["source"] = {{"project", {{"relativePath", path}}}};
                } else {
                    assembly.report.missing.push_back({entry.value("id", std::string()), entry.value("name", std::string())});
                }
            } catch (...) {
                stagingError = std::current_exception();
            }
            outputEntries.push_back(entry);
            if (options.progress) options.progress(static_cast<double>(i + 1) / static_cast<double>(entries.size()));
            if (stagingError) std::rethrow_exception(stagingError);
        }
        outputManifest["entries"] = std::move(outputEntries);

        // Grading LUTs.
        ProjectFormat output = document;
        for (auto& timeline : output.timelines) {
            for (auto& track : timeline.tracks) {
                for (auto& clip : track.clips) {
                    if (!clip.effects) continue;
                    for (auto& effect : *clip.effects) {
                        if (effect.type != "grade.lut") continue;
                        auto setting = effect.params.find("path");
                        if (setting == effect.params.end() || !setting->second.string) continue;
                        auto text = *setting->second.string;
                        auto file = PackageAssembly::resolveLUTPath(text, sourcePackage, options.lutLibrary);
                        std::error_code error;
                        if (!file || !std::filesystem::exists(*file, error)) {
                            assembly.report.missingLUTs.push_back(text);
                            continue;
                        }
                        setting->second.string = assembly.stage(*file, "luts", file->filename().string()).first;
                    }
                }
            }
        }

        std::int64_t format = output.klavoraFormat;
        if (shotCatalog) format = std::max<std::int64_t>(format, 5);
        format = std::max(format, ProjectFormat::requiredFormat(output.timelines));
        output.klavoraFormat = format;
        std::optional<nlohmann::json> catalog = shotCatalog;
        if (!catalog && format >= 5)
            catalog = nlohmann::json{{"version", 1}, {"shots", nlohmann::json::array()}, {"sources", nlohmann::json::object()}};

        const auto& staging = assembly.staging();
        cancellation.check();
        writeMember(staging, "document.json", ProjectFormat::encode(output));
        cancellation.check();
        writeMember(staging, "project.json", EarlierEditorNotice::encoded());
        cancellation.check();
        writeMember(staging, "library.json", CanonicalJsonWriter::write(outputManifest));
        cancellation.check();
        writeMember(staging, "generation-log.json", CanonicalJsonWriter::write(generationLog));
        if (catalog) {
            cancellation.check();
            writeMember(staging, "shot-takes.json", CanonicalJsonWriter::write(*catalog));
        }
        if (sourcePackage) {
            cancellation.check();
            auto posterName = ProjectPackageStore::resolveMemberName(*sourcePackage, ProjectPackageMember::poster());
            auto poster = *sourcePackage / posterName;
            std::error_code error;
            if (std::filesystem::is_regular_file(std::filesystem::symlink_status(poster, error)))
                std::filesystem::copy_file(poster, staging / "poster.jpg");
        }

        if (options.beforePublish) options.beforePublish();
        cancellation.check();

        if (!existsHere(destination)) {
            platform::fs::rename_noreplace(staging, destination);
        } else if (replaceExisting) {
            platform::fs::exchange(staging, destination);
            std::error_code ignored;
            std::filesystem::remove_all(staging, ignored);  // the old destination
        } else {
            throw DeliveryDestinationExists();
        }
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(assembly.staging(), ignored);
        throw;
    }
    return assembly.report;
}

}  // namespace klavora::editor
