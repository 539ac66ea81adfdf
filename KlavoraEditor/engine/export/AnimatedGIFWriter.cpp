#include "KlavoraEditor/engine/export/AnimatedGIFWriter.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

namespace klavora::editor {

namespace {

void put16(std::vector<std::uint8_t>& out, std::int64_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Packs codes least significant bit first into 255-byte data sub-blocks.
class BitPacker {
public:
    explicit BitPacker(std::vector<std::uint8_t>& out) : out_(out) {}
    void emit(std::uint32_t code, int width) {
        bits_ |= static_cast<std::uint64_t>(code) << count_;
        count_ += width;
        while (count_ >= 8) {
            push(static_cast<std::uint8_t>(bits_ & 0xFF));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    void close() {
        if (count_ > 0) push(static_cast<std::uint8_t>(bits_ & 0xFF));
        bits_ = 0;
        count_ = 0;
        if (!block_.empty()) {
            out_.push_back(static_cast<std::uint8_t>(block_.size()));
            out_.insert(out_.end(), block_.begin(), block_.end());
            block_.clear();
        }
        out_.push_back(0);
    }

private:
    void push(std::uint8_t byte) {
        block_.push_back(byte);
        if (block_.size() == 255) {
            out_.push_back(0xFF);
            out_.insert(out_.end(), block_.begin(), block_.end());
            block_.clear();
        }
    }
    std::vector<std::uint8_t>& out_;
    std::vector<std::uint8_t> block_;
    std::uint64_t bits_ = 0;
    int count_ = 0;
};

std::int64_t nearest(double value) { return static_cast<std::int64_t>(std::round(value)); }

}  // namespace

void GIFCodeTable::newTable() {
    if (++generation_ == (1u << 20)) {
        std::fill(entries_.begin(), entries_.end(), 0);
        generation_ = 1;
    }
}

void GIFCodeTable::encode(const std::vector<std::uint8_t>& indices, std::vector<std::uint8_t>& out) {
    out.push_back(8);
    newTable();
    BitPacker packer(out);
    int width = 9;
    std::uint32_t nextCode = 258;
    packer.emit(256, width);
    if (indices.empty()) {
        packer.emit(257, width);
        packer.close();
        return;
    }
    std::uint32_t prefix = indices[0];
    for (std::size_t i = 1; i < indices.size(); ++i) {
        const std::uint32_t k = indices[i];
        const std::uint32_t key = prefix << 8 | k;
        const std::uint32_t entry = entries_[key];
        if ((entry >> 12) == generation_) {
            prefix = entry & 0xFFF;
            continue;
        }
        packer.emit(prefix, width);
        if (nextCode == 4096) {
            packer.emit(256, width);
            newTable();
            nextCode = 258;
            width = 9;
        } else {
            if (nextCode >= (1u << width)) ++width;
            entries_[key] = generation_ << 12 | nextCode;
            ++nextCode;
        }
        prefix = k;
    }
    packer.emit(prefix, width);
    packer.emit(257, width);
    packer.close();
}

AnimatedGIFWriter::AnimatedGIFWriter(const std::filesystem::path& url, std::int64_t width, std::int64_t height)
    : width_(width), height_(height) {
    if (width - 1 < 0 || width - 1 > 65534 || height - 1 < 0 || height - 1 > 65534)
        throw AnimatedGIFError("A GIF is 1 to 65,535 pixels on each side, not " + std::to_string(width) + " by " +
                               std::to_string(height) + ".");
    handle_ = std::fopen(url.c_str(), "wb");
    if (!handle_) throw AnimatedGIFError("The GIF could not be created at " + url.filename().string() + ".");
    const std::size_t pixels = static_cast<std::size_t>(width * height);
    shown_.assign(pixels, 0);
    writtenIn_.assign(pixels, 0);
    incoming_.assign(pixels, 0);
}

AnimatedGIFWriter::~AnimatedGIFWriter() {
    if (handle_) std::fclose(handle_);
}

void AnimatedGIFWriter::addFrame(const std::uint8_t* pixels, std::size_t bytesPerRow, double seconds) {
    if (bytesPerRow < static_cast<std::size_t>(width_ * 4)) throw AnimatedGIFError("A frame's rows are shorter than the GIF is wide.");
    for (std::int64_t y = 0; y < height_; ++y) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * bytesPerRow;
        std::uint32_t* out = incoming_.data() + y * width_;
        for (std::int64_t x = 0; x < width_; ++x) {
            const std::uint8_t* p = row + x * 4;
            out[x] = static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
        }
    }
    Rect rect{0, 0, width_, height_};
    const bool first = !global_;
    if (!first) {
        const auto changed = changedRect();
        if (!changed) return;
        rect = *changed;
    }
    flushPending(seconds);
    encodeFrame(rect, first, seconds);
    ++frameCount_;
}

bool AnimatedGIFWriter::differs(std::size_t pixel) const {
    if (writtenIn_[pixel] == frameNumber_) return shown_[pixel] != incoming_[pixel];
    return gifChannelDrift(shown_[pixel], incoming_[pixel]) >= 4;
}

std::optional<AnimatedGIFWriter::Rect> AnimatedGIFWriter::changedRect() const {
    std::int64_t left = width_, top = height_, right = -1, bottom = -1;
    for (std::int64_t y = 0; y < height_; ++y) {
        for (std::int64_t x = 0; x < width_; ++x) {
            if (!differs(static_cast<std::size_t>(y * width_ + x))) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return std::nullopt;
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

void AnimatedGIFWriter::encodeFrame(const Rect& rect, bool first, double seconds) {
    const std::size_t area = static_cast<std::size_t>(rect.width * rect.height);
    indices_.assign(area, 255);
    changed_.clear();
    for (std::int64_t y = 0; y < rect.height; ++y) {
        for (std::int64_t x = 0; x < rect.width; ++x) {
            const std::size_t pixel = static_cast<std::size_t>((rect.top + y) * width_ + rect.left + x);
            if (!first && !differs(pixel)) continue;
            indices_[static_cast<std::size_t>(y * rect.width + x)] = 0;
            if (first) changed_.push_back(incoming_[pixel]);
        }
    }
    std::optional<GIFPalette> local;
    if (first) {
        auto [colors, exact] = GIFMedianCut::palette(changed_, 255);
        global_ = GIFPalette(std::move(colors), exact);
        appendHeader();
        lookup_.prepare(global_->colors, global_->exact);
        for (std::size_t i = 0; i < area; ++i)
            indices_[i] = lookup_.index(incoming_[static_cast<std::size_t>((rect.top + static_cast<std::int64_t>(i) / rect.width) * width_ +
                                                                            rect.left + static_cast<std::int64_t>(i) % rect.width)]);
    } else {
        local = localPalette(rect);
    }
    ++frameNumber_;
    for (std::int64_t y = 0; y < rect.height; ++y) {
        for (std::int64_t x = 0; x < rect.width; ++x) {
            if (indices_[static_cast<std::size_t>(y * rect.width + x)] == 255) continue;
            const std::size_t pixel = static_cast<std::size_t>((rect.top + y) * width_ + rect.left + x);
            shown_[pixel] = incoming_[pixel];
            writtenIn_[pixel] = frameNumber_;
        }
    }
    std::vector<std::uint8_t> bytes = {0x21, 0xF9, 0x04, static_cast<std::uint8_t>(first ? 0x04 : 0x05), 0, 0, 0xFF, 0x00};
    bytes.push_back(0x2C);
    put16(bytes, rect.left);
    put16(bytes, rect.top);
    put16(bytes, rect.width);
    put16(bytes, rect.height);
    bytes.push_back(local ? 0x87 : 0x00);
    if (local) {
        const auto table = local->tableBytes();
        bytes.insert(bytes.end(), table.begin(), table.end());
    }
    codes_.encode(indices_, bytes);
    pending_ = std::make_pair(std::move(bytes), seconds);
}

std::optional<GIFPalette> AnimatedGIFWriter::localPalette(const Rect& rect) {
    const auto& global = *global_;
    lookup_.prepare(global.colors, global.exact);
    const std::size_t area = static_cast<std::size_t>(rect.width * rect.height);
    unmatched_.assign(area, false);
    std::array<std::int64_t, 256> usage{};
    std::vector<std::uint32_t> misfits;
    bool havePrevious = false;
    std::uint32_t previous = 0;
    bool previousMatched = false;
    std::uint8_t previousIndex = 0;
    auto colourAt = [&](std::size_t i) {
        return incoming_[static_cast<std::size_t>((rect.top + static_cast<std::int64_t>(i) / rect.width) * width_ + rect.left +
                                                  static_cast<std::int64_t>(i) % rect.width)];
    };
    for (std::size_t i = 0; i < area; ++i) {
        if (indices_[i] == 255) continue;
        const std::uint32_t c = colourAt(i);
        if (!havePrevious || c != previous) {
            const std::uint8_t index = lookup_.index(c);
            const std::uint32_t g = global.colors.empty() ? 0 : global.colors[index];
            previousMatched = !(c != g && gifChannelDrift(c, g) >= 7);
            previousIndex = index;
            previous = c;
            havePrevious = true;
        }
        if (previousMatched) {
            indices_[i] = previousIndex;
            ++usage[previousIndex];
        } else {
            unmatched_[i] = true;
            misfits.push_back(c);
        }
    }
    if (misfits.empty()) return std::nullopt;
    std::vector<std::size_t> used;
    for (std::size_t i = 0; i < 256; ++i)
        if (usage[i] > 0) used.push_back(i);
    std::stable_sort(used.begin(), used.end(), [&](std::size_t a, std::size_t b) { return usage[a] > usage[b]; });
    const std::size_t free = used.size() < 224 ? 255 - used.size() : 32;
    std::vector<std::uint32_t> colors;
    std::array<int, 256> mapped;
    mapped.fill(-1);
    for (std::size_t i = 0; i < used.size() && i < 255 - free; ++i) {
        mapped[used[i]] = static_cast<int>(colors.size());
        colors.push_back(global.colors[used[i]]);
    }
    const auto extra = GIFMedianCut::palette(misfits, free).first;
    for (const std::uint32_t c : extra) {
        if (colors.size() >= 255) break;
        colors.push_back(c);
    }
    lookup_.prepare(colors, false);
    for (std::size_t i = 0; i < area; ++i) {
        if (indices_[i] == 255 && !unmatched_[i]) continue;
        if (!unmatched_[i] && mapped[indices_[i]] >= 0) {
            indices_[i] = static_cast<std::uint8_t>(mapped[indices_[i]]);
        } else {
            indices_[i] = lookup_.index(colourAt(i));
        }
    }
    return GIFPalette(std::move(colors), false);
}

void AnimatedGIFWriter::appendHeader() {
    const char* signature = "GIF89a";
    output_.insert(output_.end(), signature, signature + 6);
    put16(output_, width_);
    put16(output_, height_);
    output_.insert(output_.end(), {0xF7, 0x00, 0x00});
    const auto table = global_->tableBytes();
    output_.insert(output_.end(), table.begin(), table.end());
    output_.insert(output_.end(), {0x21, 0xFF, 0x0B});
    const char* application = "NETSCAPE2.0";
    output_.insert(output_.end(), application, application + 11);
    output_.insert(output_.end(), {0x03, 0x01, 0x00, 0x00, 0x00});
}

void AnimatedGIFWriter::flushPending(double endSeconds) {
    if (!pending_) return;
    auto& [bytes, start] = *pending_;
    const std::int64_t delay = std::clamp<std::int64_t>(nearest(endSeconds * 100) - nearest(start * 100), 1, 65535);
    bytes[4] = static_cast<std::uint8_t>(delay & 0xFF);
    bytes[5] = static_cast<std::uint8_t>((delay >> 8) & 0xFF);
    output_.insert(output_.end(), bytes.begin(), bytes.end());
    pending_.reset();
    if (output_.size() >= 1048576) drainOutput();
}

void AnimatedGIFWriter::drainOutput() {
    if (output_.empty()) return;
    if (std::fwrite(output_.data(), 1, output_.size(), handle_) != output_.size())
        throw std::system_error(errno, std::generic_category(), "The GIF could not be written");
    byteCount_ += static_cast<std::int64_t>(output_.size());
    output_.clear();
}

void AnimatedGIFWriter::finish(double endSeconds) {
    if (!pending_) throw AnimatedGIFError("The GIF has no frames.");
    flushPending(std::max(endSeconds, pending_->second + 0.01));
    output_.push_back(0x3B);
    drainOutput();
    std::FILE* handle = handle_;
    handle_ = nullptr;
    const bool flushed = std::fflush(handle) == 0;
    const int saved = errno;
    if (std::fclose(handle) != 0 || !flushed)
        throw std::system_error(flushed ? errno : saved, std::generic_category(), "The GIF could not be written");
}

}  // namespace klavora::editor
