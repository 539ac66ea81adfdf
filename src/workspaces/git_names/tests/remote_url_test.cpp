#include "src/workspaces/git_names/remote_url.h"

#include <gtest/gtest.h>

namespace klavora::git_names {
namespace {

TEST(RemoteUrl, CredentialsAreDropped) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://user:TOKEN@host.example/o/r.git", "https://host.example/o/r.git"},
        {"https://TOKEN@host.example/o/r", "https://host.example/o/r"},
        {"HTTP://u:p@host:8080/r?x=a@b", "HTTP://host:8080/r?x=a@b"},
        {"https://u:p%40x@host", "https://host"},
        {"ssh://git:secret@host.example/o/r.git", "ssh://git@host.example/o/r.git"},
        {"ssh://git@host.example/o/r.git", "ssh://git@host.example/o/r.git"},
        {"git@host.example:o/r.git", "git@host.example:o/r.git"},
        {"https://host.example/o/r@v1", "https://host.example/o/r@v1"},
        {"/srv/repos/r.git", "/srv/repos/r.git"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(without_credentials(in), want) << in;
}

}  // namespace
}  // namespace klavora::git_names
