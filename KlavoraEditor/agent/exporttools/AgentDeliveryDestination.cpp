#include "KlavoraEditor/agent/exporttools/AgentDeliveryDestination.h"

#include "KlavoraEditor/agent/catalogue/ToolReply.h"
#include "KlavoraEditor/engine/delivery/DeliveryQueue.h"
#include "KlavoraEditor/engine/delivery/ExportDestinationGuard.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "platform/folders/folders.h"

namespace klavora::editor::AgentDeliveryCommands {

namespace fs = std::filesystem;
using Issue = DeliveryDestinationResolver::Issue;
using Claim = DeliveryDestinationClaim;

namespace {

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

std::optional<std::string> mediaAssetNameAt(const EditorSession& session, const fs::path& url) {
    for (const auto& asset : session.mediaAssets)
        if (DeliveryDestinationResolver::isSameFile(asset.url, url)) return asset.name;
    return std::nullopt;
}

// A media file of this project or of any open one: an automatic name never lands on one.
bool isAutomaticNameClaimed(const EditorSession& session, const fs::path& url) {
    if (mediaAssetNameAt(session, url)) return true;
    for (const auto& project : ExportDestinationGuard::openProjectDocuments()())
        if (project.mediaNamed && project.mediaNamed(url)) return true;
    return false;
}

fs::path explicitDestination(const AgentDeliveryRequest& request, const EditorSession& session) {
    const DeliveryDestinationResolver resolver;
    const fs::path home = platform::folders::home().value_or("");
    const fs::path url = resolver.resolveOutputPath(*request.outputPath, request.output, home);
    std::error_code error;
    if (!request.overwriteExisting && fs::symlink_status(url, error).type() != fs::file_type::not_found && !error)
        throw Issue{Issue::Kind::outputFileExists, {}, {}, {}};
    if (auto claim = destinationClaim(session, url)) throw Issue{Issue::Kind::claimed, {}, {}, claim};
    return url;
}

// The Downloads folder under the default name, numbered ("Trailer 2.mp4") until the name is free:
// an automatic export never replaces a file.
fs::path automaticDestination(const std::string& defaultName, const EditorSession& session, const DeliveryQueue& queue) {
    const auto downloads = platform::folders::downloads();
    if (!downloads) throw Issue{Issue::Kind::downloadsFolderUnavailable, {}, {}, {}};
    const fs::path folder(*downloads);
    fs::create_directories(folder);
    const fs::path name(defaultName);
    const std::string stem = name.stem().string(), extension = name.extension().string();
    auto taken = [&](const fs::path& candidate) {
        std::error_code error;
        return fs::symlink_status(candidate, error).type() != fs::file_type::not_found ||
               queue.ledger.isDestinationBusy(candidate) || isAutomaticNameClaimed(session, candidate);
    };
    fs::path candidate = folder / name;
    for (int number = 2; taken(candidate); ++number) candidate = folder / (stem + " " + std::to_string(number) + extension);
    return candidate;
}

}  // namespace

std::optional<Claim> destinationClaim(const EditorSession& session, const fs::path& url) {
    if (auto name = mediaAssetNameAt(session, url)) return Claim{Claim::Kind::currentProjectMedia, {}, *name};
    if (session.projectURL && DeliveryDestinationResolver::isSameFile(*session.projectURL, url))
        return Claim{Claim::Kind::currentProjectPackage, {}, {}};
    for (const auto& project : ExportDestinationGuard::openProjectDocuments()()) {
        const std::string name = project.displayName.empty() ? "Untitled Project" : project.displayName;
        if (project.fileURL && DeliveryDestinationResolver::isSameFile(*project.fileURL, url))
            return Claim{Claim::Kind::openProjectPackage, name, {}};
        if (project.mediaNamed)
            if (auto asset = project.mediaNamed(url)) return Claim{Claim::Kind::openProjectMedia, name, *asset};
    }
    return std::nullopt;
}

std::string destinationRefusalMessage(const Issue& issue) {
    switch (issue.kind) {
    case Issue::Kind::wrongFileExtension:
        return "export_start: a " + issue.label + " export is written as ." + issue.expected +
               "; change the outputPath extension.";
    case Issue::Kind::claimed:
        switch (issue.claim->kind) {
        case Claim::Kind::currentProjectMedia:
            return "export_start: outputPath is " + quoted(issue.claim->assetName) +
                   ", one of this project's own media files, and exporting there would overwrite that source clip. "
                   "Choose another path.";
        case Claim::Kind::openProjectPackage:
            return "export_start: outputPath is the open project package " + quoted(issue.claim->projectName) +
                   ", and exporting there would overwrite a project in use. Choose another path.";
        case Claim::Kind::openProjectMedia:
            return "export_start: outputPath is " + quoted(issue.claim->assetName) + ", a media file of the open project " +
                   quoted(issue.claim->projectName) + ", and exporting there would overwrite that source clip. Choose another path.";
        case Claim::Kind::currentProjectPackage:
            return "export_start: outputPath is this project's own package, and exporting there would overwrite the "
                   "project being edited. Choose another path.";
        }
        break;
    case Issue::Kind::downloadsFolderUnavailable:
        return "export_start: the Downloads folder could not be found. Send an outputPath.";
    case Issue::Kind::outputPathIsNotAbsolute:
        return "export_start.outputPath needs an absolute path.";
    case Issue::Kind::filenameRequired:
        return "export_start.outputPath names a folder; add a file name.";
    case Issue::Kind::outputDirectoryMissing:
        return "export_start: the folder in outputPath does not exist.";
    case Issue::Kind::outputFileExists:
        return "export_start: a file already exists at outputPath, and overwrite is false.";
    }
    return "export_start: the outputPath cannot be used.";
}

fs::path resolveDestination(const AgentDeliveryRequest& request, const std::string& defaultFileName, const EditorSession& session,
                            const DeliveryQueue& queue) {
    try {
        return request.outputPath ? explicitDestination(request, session) : automaticDestination(defaultFileName, session, queue);
    } catch (const Issue& issue) {
        throw ToolRefusal(destinationRefusalMessage(issue));
    }
}

}  // namespace klavora::editor::AgentDeliveryCommands
