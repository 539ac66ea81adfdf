#pragma once
// An endlessly looping animated GIF89a file written from BGRA frames with presentation times. After
// the first frame, a frame encodes only the rectangle of pixels that changed (unchanged pixels inside
// it are transparent), frames without change are not written (the previous one stays up longer), and
// delays come from the times. The first frame fixes the global palette; a later frame whose colours do
// not fit it carries a local colour table. One thread at a time.

#include "KlavoraEditor/engine/export/GIFQuantization.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace klavora::editor {

// Every user-facing message of GIF delivery.
class AnimatedGIFError : public std::runtime_error {
public:
    explicit AnimatedGIFError(const std::string& message) : std::runtime_error(message) {}
};

// The LZW string table of 8-bit indices, emptied by raising its generation.
class GIFCodeTable {
public:
    GIFCodeTable() : entries_(1048576, 0) {}
    // Appends the minimum code size, the data sub-blocks and the terminator of `indices`.
    void encode(const std::vector<std::uint8_t>& indices, std::vector<std::uint8_t>& out);

private:
    void newTable();
    std::vector<std::uint32_t> entries_;
    std::uint32_t generation_ = 0;
};

class AnimatedGIFWriter {
public:
    AnimatedGIFWriter(const std::filesystem::path& url, std::int64_t width, std::int64_t height);
    ~AnimatedGIFWriter();
    AnimatedGIFWriter(const AnimatedGIFWriter&) = delete;
    AnimatedGIFWriter& operator=(const AnimatedGIFWriter&) = delete;

    // BGRA rows from the top, of the canvas size.
    void addFrame(const std::uint8_t* pixels, std::size_t bytesPerRow, double seconds);
    void finish(double endSeconds);

    std::int64_t frameCount() const { return frameCount_; }
    std::int64_t byteCount() const { return byteCount_; }

private:
    struct Rect {
        std::int64_t left = 0, top = 0, width = 0, height = 0;
    };
    bool differs(std::size_t pixel) const;
    std::optional<Rect> changedRect() const;
    void encodeFrame(const Rect& rect, bool first, double seconds);
    std::optional<GIFPalette> localPalette(const Rect& rect);
    void appendHeader();
    void flushPending(double endSeconds);
    void drainOutput();

    std::int64_t width_;
    std::int64_t height_;
    std::int64_t frameCount_ = 0;
    std::int64_t byteCount_ = 0;
    std::FILE* handle_ = nullptr;
    std::vector<std::uint8_t> output_;
    std::vector<std::uint32_t> shown_;
    std::vector<std::uint32_t> writtenIn_;
    std::uint32_t frameNumber_ = 0;
    std::vector<std::uint32_t> incoming_;
    std::vector<std::uint32_t> changed_;
    std::vector<std::uint8_t> indices_;
    std::vector<bool> unmatched_;
    std::optional<GIFPalette> global_;
    GIFColorLookup lookup_;
    GIFCodeTable codes_;
    std::optional<std::pair<std::vector<std::uint8_t>, double>> pending_;
};

}  // namespace klavora::editor
