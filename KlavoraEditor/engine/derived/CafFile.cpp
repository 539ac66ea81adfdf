#include "KlavoraEditor/engine/derived/CafFile.h"

#include <bit>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace klavora::editor {

namespace {

constexpr std::uint32_t kFloat = 1;
constexpr std::uint32_t kLittleEndian = 2;
constexpr std::int64_t kDataStart = 68;  // file header, desc chunk, data chunk header and edit count

void putBig(std::string& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t getBig(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

CafWriter::CafWriter(const std::filesystem::path& path, double sampleRate, int channels)
    : path_(path), out_(path, std::ios::binary | std::ios::trunc), channels_(channels) {
    if (!out_) throw std::runtime_error("The sound file " + path.filename().string() + " could not be created.");
    std::string header = "caff";
    putBig(header, 1, 2);
    putBig(header, 0, 2);
    header += "desc";
    putBig(header, 32, 8);
    putBig(header, std::bit_cast<std::uint64_t>(sampleRate), 8);
    header += "lpcm";
    putBig(header, kFloat | kLittleEndian, 4);
    putBig(header, static_cast<std::uint64_t>(4 * channels), 4);
    putBig(header, 1, 4);
    putBig(header, static_cast<std::uint64_t>(channels), 4);
    putBig(header, 32, 4);
    header += "data";
    putBig(header, ~std::uint64_t{0}, 8);  // unknown until closed
    putBig(header, 0, 4);                  // edit count
    out_.write(header.data(), static_cast<std::streamsize>(header.size()));
}

CafWriter::~CafWriter() {
    try {
        close();
    } catch (...) {
    }
}

void CafWriter::append(const float* interleaved, std::size_t frames) {
    static_assert(std::endian::native == std::endian::little, "samples are written as they lie in memory");
    out_.write(reinterpret_cast<const char*>(interleaved),
               static_cast<std::streamsize>(frames * static_cast<std::size_t>(channels_) * sizeof(float)));
    if (!out_) throw std::runtime_error("The sound file " + path_.filename().string() + " could not be written.");
    frames_ += static_cast<std::int64_t>(frames);
}

void CafWriter::close() {
    if (closed_) return;
    closed_ = true;
    std::string size;
    putBig(size, static_cast<std::uint64_t>(4 + frames_ * channels_ * 4), 8);
    out_.seekp(kDataStart - 12);
    out_.write(size.data(), 8);
    out_.close();
    if (!out_) throw std::runtime_error("The sound file " + path_.filename().string() + " could not be completed.");
}

CafReader::CafReader(const std::filesystem::path& path) : in_(path, std::ios::binary) {
    const std::runtime_error unreadable("The sound file " + path.filename().string() + " could not be read.");
    unsigned char head[8];
    if (!in_.read(reinterpret_cast<char*>(head), 8) || std::memcmp(head, "caff", 4) != 0) throw unreadable;
    std::int64_t position = 8;
    bool described = false;
    const auto fileSize = static_cast<std::int64_t>(std::filesystem::file_size(path));
    while (position + 12 <= fileSize) {
        unsigned char chunk[12];
        in_.seekg(position);
        if (!in_.read(reinterpret_cast<char*>(chunk), 12)) throw unreadable;
        const auto size = static_cast<std::int64_t>(getBig(chunk + 4, 8));
        if (std::memcmp(chunk, "desc", 4) == 0) {
            unsigned char desc[32];
            if (size < 32 || !in_.read(reinterpret_cast<char*>(desc), 32)) throw unreadable;
            sampleRate_ = std::bit_cast<double>(getBig(desc, 8));
            const auto flags = static_cast<std::uint32_t>(getBig(desc + 12, 4));
            channels_ = static_cast<int>(getBig(desc + 24, 4));
            if (std::memcmp(desc + 8, "lpcm", 4) != 0 || flags != (kFloat | kLittleEndian) ||
                getBig(desc + 28, 4) != 32 || channels_ < 1 || channels_ > 64)
                throw unreadable;
            described = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!described) throw unreadable;
            dataOffset_ = position + 12 + 4;
            const std::int64_t bytes = size < 0 ? fileSize - dataOffset_ : std::min(size - 4, fileSize - dataOffset_);
            frames_ = bytes / (4 * channels_);
            return;
        }
        if (size < 0) break;
        position += 12 + size;
    }
    throw unreadable;
}

std::size_t CafReader::read(std::int64_t start, float* interleaved, std::size_t count) {
    if (start < 0 || start >= frames_) return 0;
    const auto available = static_cast<std::size_t>(frames_ - start);
    const std::size_t n = std::min(count, available);
    in_.clear();
    in_.seekg(dataOffset_ + start * channels_ * 4);
    in_.read(reinterpret_cast<char*>(interleaved), static_cast<std::streamsize>(n * channels_ * sizeof(float)));
    return static_cast<std::size_t>(in_.gcount()) / (channels_ * sizeof(float));
}

}  // namespace klavora::editor
