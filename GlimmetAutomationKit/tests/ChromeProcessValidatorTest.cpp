#include "GlimmetAutomationKit/system/ChromeProcessValidator.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace glimmet {
namespace {

struct Fake {
    std::uint64_t start = 7;
    std::string exe = "/usr/lib/chromium/chromium";
    std::string image = "0123456789abcdef0123456789abcdef";
    std::string recorded = "0123456789abcdef0123456789abcdef";

    ChromeProcessValidator::Source source() {
        ChromeProcessValidator::Source s;
        s.startIdentity = [this](std::int32_t) { return std::optional(start); };
        s.executable = [this](std::int32_t) { return std::optional(exe); };
        s.imageDigest = [this](std::int32_t) { return std::optional(image); };
        s.packageDigest = [this](const std::string& package, const std::string&) {
            return package == "chromium" ? std::optional(recorded) : std::nullopt;
        };
        return s;
    }
    std::optional<ChromeProcessValidator::Identity> validate(ChromeChannel channel = ChromeChannel::Stable, std::uint64_t seen = 7) {
        return ChromeProcessValidator::validateWith(source(), 42, seen, channel);
    }
};

TEST(ChromeProcessValidator, OnlyThePackagesOwnImageForTheChannelPasses) {
    Fake f;
    auto identity = f.validate();
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->package, "chromium");
    EXPECT_EQ(identity->digest, f.recorded);
    EXPECT_FALSE(f.validate(ChromeChannel::Beta));
    EXPECT_FALSE(f.validate(ChromeChannel::Canary));
    EXPECT_FALSE(f.validate(ChromeChannel::Stable, 8));  // the identifier names a newer process
    EXPECT_FALSE(ChromeProcessValidator::validateWith(f.source(), 0, 7, ChromeChannel::Stable));
    f.image[0] = 'f';  // a modified copy at the package's path
    EXPECT_FALSE(f.validate());
    f.image = f.recorded;
    f.exe = "/usr/lib/chromium/chromium (deleted)";  // the image was replaced on disk
    EXPECT_FALSE(f.validate());
    f.exe = "/home/user/chromium";
    EXPECT_FALSE(f.validate());
}

TEST(ChromeProcessValidator, TheLiveSourceReadsThePackageRecordAndTheRunningImage) {
    testsupport::TempDir tmp;
    auto source = ChromeProcessValidator::Source::live(tmp.path());
    auto self = source.executable(::getpid());
    ASSERT_TRUE(self);
    auto digest = source.imageDigest(::getpid());
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->size(), 32u);
    std::ofstream(tmp / "klavora-test.md5sums") << "ffffffffffffffffffffffffffffffff  usr/bin/other\n"
                                                  << *digest << "  " << self->substr(1) << "\n";
    EXPECT_EQ(source.packageDigest("klavora-test", *self), digest);
    EXPECT_EQ(source.packageDigest("klavora-test", "/usr/bin/missing"), std::nullopt);
    EXPECT_EQ(source.packageDigest("../klavora-test", *self), std::nullopt);
    EXPECT_TRUE(source.startIdentity(::getpid()));
}

}  // namespace
}  // namespace glimmet
