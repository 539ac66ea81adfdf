#pragma once
// Collects one project with the media files and grading LUTs it uses into a new self-contained
// .klproject package (an editable copy). Everything is assembled in a hidden staging folder and
// appears at the destination in one final move; a failed or cancelled write leaves the
// destination untouched and removes the staging folder.

#include "KlavoraEditor/persistence/package/ProjectFormat.h"
#include "KlavoraEditor/persistence/packagefiles/PackageWriterReport.h"
#include "KlavoraEditor/persistence/store/CancellationToken.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>

namespace klavora::editor {

// "Something already exists at the delivery destination."
class DeliveryDestinationExists : public std::runtime_error {
public:
    DeliveryDestinationExists() : std::runtime_error("Something already exists at the delivery destination.") {}
};

class ProjectPackageWriter {
public:
    using Path = std::filesystem::path;

    struct Options {
        std::function<void(double)> progress;
        // Awaited once everything is staged, before the package is moved into place.
        std::function<void()> beforePublish;
        CancellationToken cancellation;
        // Whether an external media entry's file can be read as its kind; the default refuses
        // retired animations and anything but a readable regular file.
        std::function<bool(const nlohmann::json& entry, const Path& file)> proveReadable;
        // The editor's LUT library; absolute LUT paths elsewhere are never collected.
        std::optional<Path> lutLibrary;
    };

    static PackageWriterReport collect(const ProjectFormat& document, const nlohmann::json& manifest,
                                       const nlohmann::json& generationLog, const std::optional<nlohmann::json>& shotCatalog,
                                       const std::optional<Path>& sourcePackage, const Path& destination,
                                       bool replaceExisting, Options options);
};

}  // namespace klavora::editor
