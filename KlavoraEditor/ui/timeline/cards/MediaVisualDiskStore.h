#pragma once
// The on-disk half of the timeline's visual cache: waveform peaks (".waveform2") and filmstrips
// (".strip.jpg" sheet plus ".strip.json" record) named by a content key of the media file (its path,
// size and modification time), so reopening a project draws without decoding again and a changed
// file is simply never read under its old key. Also still thumbnails of image files (not stored).
// Every operation fails quietly: a failed read is a miss, a failed write leaves what was there.
// Safe from any thread.

#include "KlavoraEditor/ui/timeline/cards/SequenceVisualCache.h"

#include <QImage>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

class MediaVisualDiskStore {
public:
    // `folder` is made (with its parents) on first use; a failure makes reads miss and writes fail.
    explicit MediaVisualDiskStore(std::filesystem::path folder);
    // The editor's "SequenceVisuals" cache folder.
    static MediaVisualDiskStore standard();

    // 32 lowercase hex digits; none when the file's size or modification time cannot be read.
    static std::optional<std::string> key(const std::filesystem::path& file);

    std::optional<WaveformPeaks> readWaveform(const std::string& key) const;
    void writeWaveform(const WaveformPeaks& peaks, const std::string& key) const;
    std::optional<Filmstrip> readFilmstrip(const std::string& key) const;
    void writeFilmstrip(const Filmstrip& frames, const std::string& key) const;

    // An image file's thumbnail, at most 120 pixels on its longest side, turned upright.
    static std::optional<QImage> stillThumbnail(const std::filesystem::path& file);

    // The key last computed for an asset by a waveform or filmstrip job in this process.
    static void recordDiskKey(const std::string& assetId, const std::string& key);
    // "<key>." for each of the assets that has a recorded key.
    static std::set<std::string> diskKeyPrefixes(const std::set<std::string>& assetIds);

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path file(const std::string& key, const char* suffix) const;
    bool ensureFolder() const;

    std::filesystem::path folder_;
};

}  // namespace klavora::editor
