#pragma once
// The file-system side of choosing where an export goes: an output path made absolute, given the
// delivery's extension and checked (not a folder, inside a folder that exists), and the test whether
// two paths name one file. Callers add the editor's own facts through the dependencies and word each
// refusal for their audience.

#include "KlavoraEditor/engine/delivery/DeliveryRequests.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace klavora::editor {

// What an agent asked to deliver.
struct AgentDeliveryOutput {
    enum class Kind { video, audio, fcpxml, captions, xmeml, projectPackage };
    Kind kind = Kind::video;
    DeliveryFormat videoFormat = DeliveryFormat::h264;
    AudioDeliveryFormat audioFormat = AudioDeliveryFormat::wav;
    CaptionFileFormat captionFormat = CaptionFileFormat::srt;

    std::string fileExtension() const;  // "mp4", "m4a", "fcpxml", "vtt", "xml", "klproject", ...
    std::string label() const;          // "H.264", "WAV", "FCPXML", "WebVTT", "XML", "Klavora Project", ...
};

// What of the open projects an explicit path would overwrite.
struct DeliveryDestinationClaim {
    enum class Kind { currentProjectMedia, openProjectPackage, openProjectMedia, currentProjectPackage };
    Kind kind = Kind::currentProjectPackage;
    std::string projectName;
    std::string assetName;
    bool operator==(const DeliveryDestinationClaim&) const = default;
};

class DeliveryDestinationResolver {
public:
    struct Issue {
        enum class Kind {
            wrongFileExtension,
            claimed,
            downloadsFolderUnavailable,
            outputPathIsNotAbsolute,
            filenameRequired,
            outputDirectoryMissing,
            outputFileExists
        };
        Kind kind;
        std::string label;     // wrongFileExtension
        std::string expected;  // wrongFileExtension
        std::optional<DeliveryDestinationClaim> claim;
        bool operator==(const Issue&) const = default;
    };

    struct Dependencies {
        std::function<std::optional<std::filesystem::path>()> downloadsDirectory;
        std::function<bool(const std::filesystem::path&)> isReserved;
        std::function<std::optional<DeliveryDestinationClaim>(const std::filesystem::path&)> explicitClaim;
        std::function<bool(const std::filesystem::path&)> automaticNameIsClaimed;
    };

    explicit DeliveryDestinationResolver(Dependencies dependencies = {}) : dependencies(std::move(dependencies)) {}
    Dependencies dependencies;

    // `~` expanded against `home`; throws Issue.
    std::filesystem::path resolveOutputPath(const std::string& path, const AgentDeliveryOutput& output,
                                            const std::filesystem::path& home) const;
    static std::filesystem::path applyingExtension(const std::filesystem::path& url, const AgentDeliveryOutput& output);
    static void requireNotDirectory(const std::filesystem::path& url, const AgentDeliveryOutput& output);
    static void requireParentDirectory(const std::filesystem::path& url);
    static bool isSameFile(const std::filesystem::path& a, const std::filesystem::path& b);
};

}  // namespace klavora::editor
