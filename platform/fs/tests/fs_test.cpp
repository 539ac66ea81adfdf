#include "platform/fs/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testsupport/temp_dir.h"

namespace pfs = platform::fs;
namespace stdfs = std::filesystem;
using testsupport::TempDir;

namespace {

std::vector<std::string> entries(const stdfs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `action`, expecting a std::system_error with `code` whose text names `path`.
template <typename Action>
void expect_error(Action action, std::errc code, const stdfs::path& path) {
    try {
        action();
        ADD_FAILURE() << "expected an error naming " << path;
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), code) << e.what();
        EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
}

}  // namespace

TEST(FsAtomicWrite, CreatesAndReplacesWithExactModeAndNoLeftovers) {
    TempDir tmp;
    const auto file = tmp / "settings.json";
    const mode_t old_umask = ::umask(077);
    pfs::atomic_write(file, "first", 0644);
    ::umask(old_umask);
    EXPECT_EQ(pfs::read_file(file), "first");
    EXPECT_EQ(pfs::mode_of(file), 0644u);  // the umask does not narrow it

    std::string big(3 * 1024 * 1024 + 17, 'x');
    big[12345] = '\0';
    pfs::atomic_write(file, big, 0600);
    EXPECT_EQ(pfs::read_file(file), big);
    EXPECT_EQ(pfs::mode_of(file), 0600u);
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"settings.json"});

    pfs::atomic_write(file, "");
    EXPECT_EQ(pfs::read_file(file), "");
}

TEST(FsAtomicWrite, FailureLeavesTargetAndNoTemporaryFile) {
    TempDir tmp;
    // The target is a non-empty folder: the final rename fails after the temporary file was written.
    stdfs::create_directories(tmp / "target/inner");
    expect_error([&] { pfs::atomic_write(tmp / "target", "data"); }, std::errc::is_a_directory, tmp / "target");
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"target"});
    EXPECT_TRUE(stdfs::is_directory(tmp / "target/inner"));

    expect_error([&] { pfs::atomic_write(tmp / "missing/file", "data"); }, std::errc::no_such_file_or_directory,
                 tmp / "missing/file");
}

TEST(FsReadFile, RefusesMissingFoldersAndOversizedFiles) {
    TempDir tmp;
    const auto file = tmp / "f";
    pfs::atomic_write(file, "0123456789");
    EXPECT_EQ(pfs::read_file(file, 10), "0123456789");
    expect_error([&] { pfs::read_file(file, 9); }, std::errc::file_too_large, file);
    expect_error([&] { pfs::read_file(tmp / "nope"); }, std::errc::no_such_file_or_directory, tmp / "nope");
    expect_error([&] { pfs::read_file(tmp.path()); }, std::errc::invalid_argument, tmp.path());
}

TEST(FsRename, NoReplaceRefusesExistingTargetAndMovesOtherwise) {
    TempDir tmp;
    pfs::atomic_write(tmp / "a", "A");
    pfs::atomic_write(tmp / "b", "B");
    try {
        pfs::rename_noreplace(tmp / "a", tmp / "b");
        FAIL() << "replaced an existing file";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::file_exists);
        const std::string text = e.what();
        EXPECT_NE(text.find((tmp / "a").string()), std::string::npos) << text;
        EXPECT_NE(text.find((tmp / "b").string()), std::string::npos) << text;
    }
    EXPECT_EQ(pfs::read_file(tmp / "a"), "A");
    EXPECT_EQ(pfs::read_file(tmp / "b"), "B");

    pfs::rename_noreplace(tmp / "a", tmp / "c");
    EXPECT_EQ(entries(tmp.path()), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(pfs::read_file(tmp / "c"), "A");
}

TEST(FsRename, ExchangeSwapsFoldersAndNeedsBoth) {
    TempDir tmp;
    stdfs::create_directories(tmp / "live");
    stdfs::create_directories(tmp / "staged/sub");
    pfs::atomic_write(tmp / "live/old.txt", "old");
    pfs::atomic_write(tmp / "staged/sub/new.txt", "new");

    pfs::exchange(tmp / "live", tmp / "staged");
    EXPECT_EQ(pfs::read_file(tmp / "live/sub/new.txt"), "new");
    EXPECT_EQ(pfs::read_file(tmp / "staged/old.txt"), "old");
    EXPECT_FALSE(stdfs::exists(tmp / "live/old.txt"));

    expect_error([&] { pfs::exchange(tmp / "live", tmp / "absent"); }, std::errc::no_such_file_or_directory,
                 tmp / "absent");
    EXPECT_EQ(pfs::read_file(tmp / "live/sub/new.txt"), "new");
}

TEST(FsModes, SetModeSyncAndErrorsNameThePath) {
    TempDir tmp;
    const auto file = tmp / "f";
    pfs::atomic_write(file, "x");
    for (mode_t mode : {0600u, 0640u, 0755u, 04750u}) {
        pfs::set_mode(file, mode);
        EXPECT_EQ(pfs::mode_of(file), mode);
    }
    pfs::fsync_path(file);
    pfs::fsync_path(tmp.path());
    expect_error([&] { pfs::fsync_path(tmp / "gone"); }, std::errc::no_such_file_or_directory, tmp / "gone");
    expect_error([&] { pfs::set_mode(tmp / "gone", 0600); }, std::errc::no_such_file_or_directory, tmp / "gone");
    expect_error([&] { pfs::mode_of(tmp / "gone"); }, std::errc::no_such_file_or_directory, tmp / "gone");
}

TEST(FsIsWithin, ComparesResolvedComponents) {
    TempDir tmp;
    const auto root = tmp / "root";
    stdfs::create_directories(root / "sub");
    stdfs::create_directories(tmp / "rootless");
    stdfs::create_directories(tmp / "outside");
    stdfs::create_directory_symlink(tmp / "outside", root / "escape");
    stdfs::create_directory_symlink(root / "sub", root / "alias");
    stdfs::create_directory_symlink(root, tmp / "root-link");

    struct Case {
        stdfs::path candidate;
        bool inside;
    };
    const Case cases[] = {
        {root, true},
        {root / "", true},
        {root / "sub", true},
        {root / "sub/not-yet/file", true},
        {root / "sub/../sub/./x", true},
        {root / "alias/x", true},                 // symlink that stays inside
        {root / "..", false},
        {root / "sub/../../outside", false},
        {root / "missing/../../outside", false},  // '..' after a part that does not exist
        {tmp / "rootless", false},                // shares a string prefix, not a component
        {tmp / "root-link/sub", true},             // reached through a link to the root
        {root / "escape", false},                 // symlink leading out
        {root / "escape/new-file", false},
        {"/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pfs::is_within(root, c.candidate), c.inside) << c.candidate;
    }
    EXPECT_TRUE(pfs::is_within(tmp / "root-link", root / "sub"));
    EXPECT_TRUE(pfs::is_within("/", root / "escape"));
}
