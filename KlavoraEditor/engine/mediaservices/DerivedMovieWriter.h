#pragma once
// Writes one derived movie without ever showing a half-written file under its final name: frames go
// to a hidden staging file beside the destination, which the use ledger marks as being written (so no
// sweep removes it), and the finished movie is published by a move that never replaces. When several
// processes make the same movie, whichever publishes first wins and the others count as done.
// ProRes 4444 keeps alpha; opaque movies are H.264 tagged BT.709 with the sRGB transfer.

#include "platform/media/movie_writer.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

namespace klavora::editor {

class DerivedMovieWriter {
public:
    // What failed: appending the frame at `seconds` (`index`), or the movie as a whole.
    struct Stage {
        enum class Kind { frame, session } kind = Kind::session;
        double seconds = 0;
        std::int64_t index = 0;
    };
    // Makes the error of a failed stage.
    using Trouble = std::function<std::exception_ptr(const Stage&)>;

    // Starts the movie at the frame size (fractions cut off); the staging file is marked as being
    // written on return. Throws the writer's error (the staging file removed).
    DerivedMovieWriter(std::filesystem::path destination, bool keepsAlpha, double width, double height,
                       platform::media::MovieWriterFactory& writers, Trouble trouble);
    ~DerivedMovieWriter();
    DerivedMovieWriter(const DerivedMovieWriter&) = delete;
    DerivedMovieWriter& operator=(const DerivedMovieWriter&) = delete;

    // A frame of the movie's size at `seconds`; a failure throws the writer's error, or trouble's.
    void append(const platform::media::VideoFrame& frame, double seconds, std::int64_t index);
    // Completes the movie and publishes it at the destination (a movie already there counts as done).
    void finish();
    // Removes the staging file if it is still there and ends its writing mark; call it on every path.
    void discard();

    const std::filesystem::path& destination() const { return destination_; }
    const std::filesystem::path& staging() const { return staging_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Sides of at least 2, even, the longer at most 4096 (both scaled alike).
    static std::pair<double, double> frameSize(double width, double height);

private:
    std::filesystem::path destination_;
    std::filesystem::path staging_;
    int width_ = 0;
    int height_ = 0;
    std::unique_ptr<platform::media::MovieWriter> movie_;
    Trouble trouble_;
    bool discarded_ = false;
};

}  // namespace klavora::editor
