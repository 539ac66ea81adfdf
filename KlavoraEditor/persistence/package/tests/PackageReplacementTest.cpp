#include "KlavoraEditor/core/foundation/Sha256.h"
#include "KlavoraEditor/persistence/package/EarlierEditorNotice.h"
#include "KlavoraEditor/persistence/package/PackageError.h"
#include "KlavoraEditor/persistence/package/PackageFiles.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"
#include "KlavoraEditor/persistence/package/tests/PackageTestSupport.h"
#include "testsupport/durable_steps.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace klavora::editor;
using namespace packagetest;
namespace fs = std::filesystem;

namespace {

PackageSnapshot documentOnly(const std::string& bytes) {
    PackageSnapshot s;
    s.timeline = bytes;
    return s;
}

PackageErrorCode replacementError(const PackageSnapshot& s, const fs::path& target, const std::optional<fs::path>& source,
                                  const std::vector<std::string>& copies = {}) {
    try {
        ProjectPackageStore::saveReplacement(s, target, source, copies, false);
    } catch (const PackageError& e) {
        return e.code();
    }
    return PackageErrorCode::posix;
}

}  // namespace

TEST(PackageReplacement, SaveAsOntoAnExistingPackage) {
    testsupport::TempDir dir;
    auto source = dir / "Source.klproject";
    auto target = dir / "Target.klproject";
    fs::create_directories(source / "media/sub");
    fs::create_directory(source / "luts");
    writeFile(source / "document.json", "SRC");
    writeFile(source / "media.json", "{undecodable");
    writeFile(source / "thumbnail.jpg", "JPEG");
    writeFile(source / "media/sub/clip.mov", "MOVIE");
    writeFile(source / "luts/look.cube", "LUT");
    fs::create_directory(target);
    writeFile(target / "document.json", "PREVIOUS");
    writeFile(target / "stale.txt", "x");

    ProjectPackageStore::saveReplacement(documentOnly("NEW"), target, source, {}, false);
    EXPECT_EQ(entries(target), (std::vector<std::string>{"document.json", "library.json", "luts", "media", "poster.jpg", "project.json"}));
    EXPECT_EQ(readFile(target / "document.json"), "NEW");
    EXPECT_EQ(readFile(target / "library.json"), "{undecodable");  // carried byte for byte under the current name
    EXPECT_EQ(readFile(target / "poster.jpg"), "JPEG");
    EXPECT_EQ(readFile(target / "project.json"), EarlierEditorNotice::encoded());
    EXPECT_EQ(readFile(target / "media/sub/clip.mov"), "MOVIE");
    EXPECT_EQ(readFile(target / "luts/look.cube"), "LUT");
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"Source.klproject", "Target.klproject"}));
}

TEST(PackageReplacement, FirstSaveIntoAMissingParentAndCoverRemoval) {
    testsupport::TempDir dir;
    auto source = dir / "S.klproject";
    fs::create_directory(source);
    writeFile(source / "poster.jpg", "JPEG");
    auto target = dir / "new/folder/P.klproject";
    auto s = documentOnly("DOC");
    s.removeThumbnail = true;
    ProjectPackageStore::saveReplacement(s, target, source, {}, false);
    EXPECT_EQ(entries(target), (std::vector<std::string>{"document.json", "project.json"}));
    ProjectPackageStore::saveReplacement(documentOnly("DOC2"), dir / "X.klproject", std::nullopt, {}, false);
    EXPECT_EQ(readFile(dir / "X.klproject/document.json"), "DOC2");
}

TEST(PackageReplacement, RecoveryCopiesTravelOnlyWhenIntact) {
    testsupport::TempDir dir;
    auto source = dir / "S.klproject";
    fs::create_directory(source);
    std::string bytes = "{broken library";
    auto name = recoveryCopyName("library.json", Sha256::hex(bytes));
    writeFile(source / name, bytes);
    auto target = dir / "T.klproject";
    ProjectPackageStore::saveReplacement(documentOnly("A"), target, source, {name}, false);
    EXPECT_EQ(readFile(target / name), bytes);

    auto target2 = dir / "T2.klproject";
    ProjectPackageStore::saveReplacement(documentOnly("A"), target2, source, {}, true);
    EXPECT_EQ(readFile(target2 / name), bytes);

    writeFile(source / name, "tampered");
    EXPECT_EQ(replacementError(documentOnly("B"), target, source, {name}), PackageErrorCode::fileWriteUnknown);
    EXPECT_EQ(readFile(target / "document.json"), "A");  // the target is unchanged
    std::string upper = name;
    upper[upper.size() - 6] = 'A';
    EXPECT_EQ(replacementError(documentOnly("B"), target, source, {upper}), PackageErrorCode::fileReadCorruptFile);
    EXPECT_EQ(replacementError(documentOnly("B"), target, std::nullopt, {name}), PackageErrorCode::fileNoSuchFile);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"S.klproject", "T.klproject", "T2.klproject"}));
}

TEST(PackageReplacement, SourceWithLinksInsideMediaIsRefused) {
    testsupport::TempDir dir;
    auto source = dir / "S.klproject";
    fs::create_directories(source / "media");
    writeFile(dir / "secret", "s");
    fs::create_symlink(dir / "secret", source / "media/link");
    EXPECT_EQ(replacementError(documentOnly("B"), dir / "T.klproject", source), PackageErrorCode::fileReadCorruptFile);
    EXPECT_FALSE(fs::exists(dir / "T.klproject"));
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"S.klproject", "secret"}));
}

TEST(PackagePreservation, UnreadableLibraryGetsOneRecoveryCopy) {
    testsupport::TempDir dir;
    writeFile(dir / "library.json", "{not json");
    auto first = ProjectPackageStore::preserveUnreadableLibrary(dir.path());
    ASSERT_EQ(first.kind, PreservationResult::Kind::preserved);
    EXPECT_EQ(first.recoveryName, recoveryCopyName("library.json", Sha256::hex("{not json")));
    auto second = ProjectPackageStore::preserveUnreadableLibrary(dir.path());
    EXPECT_EQ(second.recoveryName, first.recoveryName);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{first.recoveryName, "library.json"}));
    EXPECT_EQ(readFile(dir / first.recoveryName), "{not json");

    writeFile(dir / "library.json", "{}");
    EXPECT_EQ(ProjectPackageStore::preserveUnreadableLibrary(dir.path()).kind, PreservationResult::Kind::nothingToPreserve);
    fs::remove(dir / "library.json");
    EXPECT_EQ(ProjectPackageStore::preserveUnreadableLibrary(dir.path()).kind, PreservationResult::Kind::nothingToPreserve);
    writeFile(dir / "media.json", "[1,");
    auto retired = ProjectPackageStore::preserveUnreadableLibrary(dir.path());
    EXPECT_EQ(retired.recoveryName.rfind("media-unreadable-", 0), 0u);
    EXPECT_EQ(ProjectPackageStore::resolveMemberName(dir.path(), ProjectPackageMember::library()), "media.json");
}

TEST(PackagePreservation, LargeFilesStreamThroughAScratchCopy) {
    testsupport::TempDir dir;
    std::string bytes(2000, 'z');
    writeFile(dir / "generation-log.json", bytes);
    auto result = ProjectPackageStore::preserveUnreadableGenerationLog(dir.path(), 100);  // over the read limit
    ASSERT_EQ(result.kind, PreservationResult::Kind::preserved);
    EXPECT_EQ(readFile(dir / result.recoveryName), bytes);
    EXPECT_EQ(entries(dir.path()).size(), 2u);  // no scratch file left

    int fd = ::open((dir / "generation-log.json").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_EQ(::ftruncate(fd, 268'435'457), 0);
    ::close(fd);
    LogCapture log;
    EXPECT_EQ(ProjectPackageStore::preserveUnreadableGenerationLog(dir.path()).kind, PreservationResult::Kind::failed);
    EXPECT_TRUE(log.contains("4 recovery: generation-log.json exceeds the hard preservation limit; refusing to copy"));
}

TEST(PackagePreservation, RecoveryScratchFileLeavesNoNameBehind) {
    testsupport::TempDir dir;
    auto scratch = ProjectPackageStore::openRecoveryScratchFile(dir.path());
    ASSERT_TRUE(scratch);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_EQ(scratch->status().st_mode & 0777, 0600u);
    EXPECT_EQ(::write(scratch->descriptor(), "abc", 3), 3);
    EXPECT_FALSE(ProjectPackageStore::openRecoveryScratchFile(dir.path() / "missing"));
}

constexpr const char* kReplacedPackage = "KLAVORA_TEST_REPLACED_PACKAGE";

TEST(PackageCrash, ReplacementChild) {
    if (!testsupport::stop_after_step_from_environment())
        GTEST_SKIP() << "runs as the child of PackageCrash.ReplacementSaveStoppedAtEachStep";
    const fs::path target = testsupport::child_setting(kReplacedPackage);
    ProjectPackageStore::saveReplacement(documentOnly("NEW"), target, target, {}, false);
}

TEST(PackageCrash, ReplacementSaveStoppedAtEachStep) {
    std::vector<std::string> steps;
    {
        testsupport::TempDir dir;
        auto target = dir / "T.klproject";
        ProjectPackageStore::saveReplacement(documentOnly("OLD"), target, std::nullopt, {}, false);
        steps = testsupport::record_durable_steps(
            [&] { ProjectPackageStore::saveReplacement(documentOnly("NEW"), target, target, {}, false); });
    }
    ASSERT_EQ(steps, (std::vector<std::string>{"replace:written", "replace:swapped"}));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i]);
        testsupport::TempDir dir;
        auto target = dir / "T.klproject";
        ProjectPackageStore::saveReplacement(documentOnly("OLD"), target, std::nullopt, {}, false);
        auto child = testsupport::run_until_step("PackageCrash.ReplacementChild", i, {{kReplacedPackage, target.string()}});
        ASSERT_TRUE(testsupport::stopped(child)) << child.output.out << child.output.err;
        auto now = readFile(target / "document.json");
        EXPECT_EQ(now, steps[i] == "replace:written" ? "OLD" : "NEW");
        EXPECT_EQ(readFile(target / "project.json"), EarlierEditorNotice::encoded());
    }
}
