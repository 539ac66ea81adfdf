#pragma once
// Core Audio files of 32-bit float linear PCM (interleaved, little-endian): written as a stream and
// read back by frame position, so long sound passes through files rather than memory.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace klavora::editor {

class CafWriter {
public:
    // Creates (or replaces) the file; throws std::runtime_error when it cannot be written.
    CafWriter(const std::filesystem::path& path, double sampleRate, int channels);
    ~CafWriter();
    void append(const float* interleaved, std::size_t frames);
    // Writes the final length; the file is complete afterwards.
    void close();
    std::int64_t frames() const { return frames_; }

private:
    std::filesystem::path path_;
    std::ofstream out_;
    int channels_;
    std::int64_t frames_ = 0;
    bool closed_ = false;
};

class CafReader {
public:
    // Opens a float PCM file; throws std::runtime_error for anything else.
    explicit CafReader(const std::filesystem::path& path);
    double sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    std::int64_t frames() const { return frames_; }
    // Reads `count` frames from frame `start`; fewer come back only at the end of the file.
    std::size_t read(std::int64_t start, float* interleaved, std::size_t count);

private:
    std::ifstream in_;
    double sampleRate_ = 0;
    int channels_ = 0;
    std::int64_t frames_ = 0;
    std::int64_t dataOffset_ = 0;
};

}  // namespace klavora::editor
