#include "GlimmetAutomationKit/files/BoundedArtifactFile.h"
#include "GlimmetAutomationKit/files/StableRegularFileReader.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmet {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream(path, std::ios::binary | std::ios::out | mode) << text;
}

StableRegularFileReadError::Kind stableFailure(const fs::path& path, std::int64_t limit, uid_t owner = ::geteuid()) {
    try {
        StableRegularFileReader::readStableRegularFile(path, limit, owner);
    } catch (const StableRegularFileReadError& e) {
        return e.kind;
    }
    ADD_FAILURE() << path << " was read";
    return StableRegularFileReadError::Kind::InvalidLimit;
}

TEST(StableRegularFileReader, ReadsOnlyPlainOwnerControlledFilesWithinTheLimit) {
    using Kind = StableRegularFileReadError::Kind;
    testsupport::TempDir tmp;
    auto file = tmp / "token";
    write(file, "abcd");
    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(StableRegularFileReader::live().read(file, 4), "abcd");
    EXPECT_EQ(stableFailure(file, 3), Kind::Oversized);
    EXPECT_EQ(stableFailure(file, 0), Kind::InvalidLimit);
    EXPECT_EQ(stableFailure(tmp / "missing", 4), Kind::Unavailable);

    fs::create_symlink(file, tmp / "link");
    EXPECT_EQ(stableFailure(tmp / "link", 4), Kind::UnsafeFile);
    fs::create_hard_link(file, tmp / "second");
    EXPECT_EQ(stableFailure(file, 4), Kind::UnsafeFile);
    fs::remove(tmp / "second");
    ::chmod(file.c_str(), 0620);
    EXPECT_EQ(stableFailure(file, 4), Kind::UnsafeFile);
    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(stableFailure(file, 4, ::geteuid() + 1), Kind::UnsafeFile);
}

TEST(StableRegularFileReader, AnEmptyFileIsEmptyAndMessagesNameThePath) {
    testsupport::TempDir tmp;
    write(tmp / "empty", "");
    ::chmod((tmp / "empty").c_str(), 0600);
    EXPECT_EQ(StableRegularFileReader::live().read(tmp / "empty", 1), "");
    StableRegularFileReadError oversized(StableRegularFileReadError::Kind::Oversized, "/x", 10);
    EXPECT_STREQ(oversized.what(), "The file exceeds the 10-byte stable-read limit: /x");
}

BoundedArtifactFileError::Kind artifactFailure(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const BoundedArtifactFileError& e) {
        return e.kind;
    }
    ADD_FAILURE() << "no failure";
    return BoundedArtifactFileError::Kind::InvalidLimit;
}

TEST(BoundedArtifactFile, OpensOnlyRegularFilesWithinTheLimit) {
    using Kind = BoundedArtifactFileError::Kind;
    testsupport::TempDir tmp;
    write(tmp / "empty", "");
    write(tmp / "one", "x");
    EXPECT_EQ(BoundedArtifactFile((tmp / "empty").string(), 0).read(), "");
    EXPECT_EQ(artifactFailure([&] { BoundedArtifactFile((tmp / "one").string(), 0); }), Kind::TooLarge);
    EXPECT_EQ(artifactFailure([&] { BoundedArtifactFile((tmp / "one").string(), -1); }), Kind::InvalidLimit);
    EXPECT_EQ(artifactFailure([&] { BoundedArtifactFile(tmp.path().string(), 10); }), Kind::Unreadable);
    EXPECT_EQ(artifactFailure([&] { BoundedArtifactFile((tmp / "missing").string(), 10); }), Kind::Unreadable);
    EXPECT_EQ(artifactFailure([&] { BoundedArtifactFile("/dev/null", 10); }), Kind::Unreadable);
}

TEST(BoundedArtifactFile, ChangesAfterOpeningAreRefusedButAnUnlinkedFrameIsRead) {
    using Kind = BoundedArtifactFileError::Kind;
    testsupport::TempDir tmp;
    auto path = tmp / "frame";
    auto fresh = [&](const std::string& text = "frame") {
        write(path, text);
        return std::make_unique<BoundedArtifactFile>(path.string(), 8);
    };

    auto grown = fresh();
    write(path, "++++", std::ios::app);
    EXPECT_EQ(artifactFailure([&] { grown->read(); }), Kind::TooLarge);
    auto longer = fresh();
    write(path, "+", std::ios::app);
    EXPECT_EQ(artifactFailure([&] { longer->read(); }), Kind::ChangedDuringRead);
    auto truncated = fresh();
    fs::resize_file(path, 2);
    EXPECT_EQ(artifactFailure([&] { truncated->readImmutableFrame(); }), Kind::ChangedDuringRead);

    // Replaced at its path, or deleted: the opened frame is still whole; a stable read refuses.
    for (bool replace : {true, false}) {
        auto opened = fresh("old");
        auto again = std::make_unique<BoundedArtifactFile>(path.string(), 8);
        if (replace) {
            write(tmp / "next", "newer");
            fs::rename(tmp / "next", path);
        } else {
            fs::remove(path);
        }
        EXPECT_EQ(opened->readImmutableFrame(), "old") << replace;
        EXPECT_EQ(artifactFailure([&] { again->read(); }), Kind::ChangedDuringRead) << replace;
    }

    // A status change with the link kept, or a rewrite of the same size, is a change for both.
    auto chmodded = fresh();
    ::chmod(path.c_str(), 0640);
    EXPECT_EQ(artifactFailure([&] { chmodded->readImmutableFrame(); }), Kind::ChangedDuringRead);
    auto rewritten = fresh();
    auto before = fs::last_write_time(path);
    write(path, "FRAME");
    fs::last_write_time(path, before - std::chrono::seconds(1));
    EXPECT_EQ(artifactFailure([&] { rewritten->read(); }), Kind::ChangedDuringRead);

    std::stop_source stop;
    stop.request_stop();
    auto cancelled = fresh();
    EXPECT_THROW(cancelled->read(stop.get_token()), ReadCancelled);
}

}  // namespace
}  // namespace glimmet
