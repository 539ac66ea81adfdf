#include "KlavoraEditor/engine/delivery/DeliveryDestinationResolver.h"

#include <QString>

#include <sys/stat.h>

namespace klavora::editor {

namespace fs = std::filesystem;

namespace {

using Issue = DeliveryDestinationResolver::Issue;

std::string lower(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

fs::path resolvedStandard(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : resolved;
}

}  // namespace

std::string AgentDeliveryOutput::fileExtension() const {
    switch (kind) {
    case Kind::video: return descriptor(videoFormat).fileExtension;
    case Kind::audio: return rawValue(audioFormat);
    case Kind::fcpxml: return "fcpxml";
    case Kind::captions: return klavora::editor::fileExtension(captionFormat);
    case Kind::xmeml: return "xml";
    case Kind::projectPackage: return "klproject";
    }
    return {};
}

std::string AgentDeliveryOutput::label() const {
    switch (kind) {
    case Kind::video: return descriptor(videoFormat).label;
    case Kind::audio: return audioFormat == AudioDeliveryFormat::m4a ? "M4A" : "WAV";
    case Kind::fcpxml: return "FCPXML";
    case Kind::captions: return captionFormat == CaptionFileFormat::webVTT ? "WebVTT" : "SubRip";
    case Kind::xmeml: return "XML";
    case Kind::projectPackage: return "Klavora Project";
    }
    return {};
}

fs::path DeliveryDestinationResolver::resolveOutputPath(const std::string& path, const AgentDeliveryOutput& output,
                                                        const fs::path& home) const {
    std::string expanded = path;
    if (expanded == "~" || expanded.rfind("~/", 0) == 0) expanded = home.string() + expanded.substr(1);
    if (expanded.empty() || expanded.front() != '/') throw Issue{Issue::Kind::outputPathIsNotAbsolute, {}, {}, {}};
    const fs::path url(expanded);
    const fs::path withExtension = applyingExtension(url, output);
    requireNotDirectory(url, output);
    requireParentDirectory(withExtension);
    return withExtension.lexically_normal();
}

fs::path DeliveryDestinationResolver::applyingExtension(const fs::path& url, const AgentDeliveryOutput& output) {
    const std::string expected = output.fileExtension();
    const std::string given = url.has_extension() ? lower(url.extension().string().substr(1)) : std::string();
    if (given.empty()) return fs::path(url.string() + "." + expected);
    if (given == expected) return url;
    throw Issue{Issue::Kind::wrongFileExtension, output.label(), expected, {}};
}

void DeliveryDestinationResolver::requireNotDirectory(const fs::path& url, const AgentDeliveryOutput& output) {
    std::error_code ec;
    if (!fs::is_directory(url, ec)) return;
    if (output.kind == AgentDeliveryOutput::Kind::projectPackage && lower(url.extension().string()) == ".klproject") return;
    throw Issue{Issue::Kind::filenameRequired, {}, {}, {}};
}

void DeliveryDestinationResolver::requireParentDirectory(const fs::path& url) {
    std::error_code ec;
    if (!fs::is_directory(url.parent_path(), ec)) throw Issue{Issue::Kind::outputDirectoryMissing, {}, {}, {}};
}

bool DeliveryDestinationResolver::isSameFile(const fs::path& a, const fs::path& b) {
    if (lower(resolvedStandard(a).string()) == lower(resolvedStandard(b).string())) return true;
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace klavora::editor
