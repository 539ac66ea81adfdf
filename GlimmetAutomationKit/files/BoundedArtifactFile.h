#pragma once
// Reads a whole file another component produced: never more than a limit, exactly the file that
// was opened even if the path is replaced, and refused when the file changed during the read.
// One instance per read: reading advances the descriptor.

#include <cstdint>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <sys/stat.h>

namespace glimmet {

class BoundedArtifactFileError : public std::runtime_error {
public:
    enum class Kind { InvalidLimit, Unreadable, TooLarge, ChangedDuringRead };
    explicit BoundedArtifactFileError(Kind kind);
    Kind kind;
};

// The read was cancelled through its stop token.
class ReadCancelled : public std::runtime_error {
public:
    ReadCancelled() : std::runtime_error("The read was cancelled.") {}
};

class BoundedArtifactFile {
public:
    // Throws BoundedArtifactFileError.
    BoundedArtifactFile(const std::string& path, std::int64_t maximumBytes);
    ~BoundedArtifactFile();
    BoundedArtifactFile(const BoundedArtifactFile&) = delete;
    BoundedArtifactFile& operator=(const BoundedArtifactFile&) = delete;

    std::int64_t byteCount() const { return byteCount_; }
    // The bytes; the path must still name the opened, unchanged file.
    std::string read(std::stop_token stop = {});
    // The bytes; the opened file may have been unlinked or replaced at its path since.
    std::string readImmutableFrame(std::stop_token stop = {});

private:
    std::string readAll(bool stablePath, std::stop_token stop);
    bool unlinked(const struct stat& current) const;

    std::int64_t byteCount_ = 0;
    int descriptor_ = -1;
    std::string path_;
    std::int64_t maximumBytes_ = 0;
    struct stat initialInfo_ {};
};

}  // namespace glimmet
