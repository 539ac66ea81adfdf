#include "KlavoraEditor/engine/mediaservices/BackgroundRemovalHandoff.h"

#include "KlavoraEditor/core/foundation/Sha256.h"
#include "KlavoraEditor/core/model/ClipDerivationError.h"
#include "KlavoraEditor/engine/mediaservices/MediaDecode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>

namespace klavora::editor::BackgroundRemovalHandoff {

namespace {

constexpr const char* kRelink = "Relink the original media before removing its background.";
constexpr const char* kPNGRefusal = "Import the transparent PNG returned by image background removal.";
constexpr const char* kMovieRefusal =
    "Convert the transparent WebM to an alpha-capable MOV, then import it. Renaming the extension or converting to "
    "H.264 loses transparency.";
constexpr std::array<unsigned char, 8> kPNGSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t bigEndian32(const unsigned char* bytes) {
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
           std::uint32_t(bytes[3]);
}

}  // namespace

std::string Source::token() const {
    nlohmann::json record = {{"epoch", epoch}, {"timelineId", timelineId}, {"clip", clip}, {"path", path},
                             {"stamp", stamp.toJson()}};
    Sha256 digest;
    digest.update(record.dump());  // object keys are written sorted
    return digest.hexDigest();
}

SourceStamp readSourceStamp(const std::filesystem::path& file) {
    const SourceStamp stamp = SourceStamp::of(file);
    if (stamp.kind != SourceStamp::Kind::regular) throw ClipDerivationError(kRelink);
    return stamp;
}

Picture probePNG(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::array<unsigned char, 8> signature{};
    if (!in.read(reinterpret_cast<char*>(signature.data()), signature.size()) || signature != kPNGSignature)
        throw ClipDerivationError(kPNGRefusal);
    // IHDR first: width, height, bit depth, colour type; transparency also comes from a tRNS chunk
    // before the picture data.
    Picture picture;
    bool header = false;
    for (int chunks = 0; chunks < 64; ++chunks) {
        unsigned char head[8];
        if (!in.read(reinterpret_cast<char*>(head), 8)) break;
        const std::uint32_t length = bigEndian32(head);
        const std::string type(reinterpret_cast<char*>(head + 4), 4);
        if (!header) {
            unsigned char ihdr[13];
            if (type != "IHDR" || length != 13 || !in.read(reinterpret_cast<char*>(ihdr), 13)) break;
            picture.width = bigEndian32(ihdr);
            picture.height = bigEndian32(ihdr + 4);
            const unsigned colourType = ihdr[9];
            picture.hasAlpha = colourType == 4 || colourType == 6;
            header = true;
            in.seekg(4, std::ios::cur);  // CRC
            continue;
        }
        if (type == "tRNS") picture.hasAlpha = true;
        if (type == "IDAT" || type == "IEND" || type == "tRNS") break;
        in.seekg(static_cast<std::streamoff>(length) + 4, std::ios::cur);
    }
    if (!header || picture.width <= 0 || picture.height <= 0) throw ClipDerivationError(kPNGRefusal);
    return picture;
}

Picture probeCutout(const std::filesystem::path& file, MediaKind kind, const MediaReadBackend& backend) {
    if (kind == MediaKind::image) return runUnchecked(MediaDecode::decodeQueue(), [&] { return probePNG(file); });
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (kind != MediaKind::video || extension != ".mov" || !backend.assets) throw ClipDerivationError(kMovieRefusal);
    return runUnchecked(MediaDecode::decodeQueue(), [&] {
        const auto asset = backend.assets->load(file.string());
        const auto tracks = asset->tracks(platform::media::MediaType::video);
        if (tracks.empty()) throw ClipDerivationError("The cutout has no readable video track.");
        const auto& track = tracks.front();
        Picture picture;
        if (auto size = track->display_size()) {
            picture.width = std::fabs(size->width);
            picture.height = std::fabs(size->height);
        }
        picture.duration = asset->duration().is_numeric() ? asset->duration().seconds() : 0.0;
        picture.hasAlpha = track->description().has_alpha;
        return picture;
    });
}

}  // namespace klavora::editor::BackgroundRemovalHandoff
