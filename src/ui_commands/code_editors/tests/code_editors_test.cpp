#include "src/ui_commands/code_editors/code_editors.h"

#include "src/base/error/error.h"
#include "testsupport/env_guard.h"
#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace ce = klavora::code_editors;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const klavora::AppError& e) {
        return e.text();
    }
    return "";
}

std::string wait_for_file(const fs::path& p) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(p);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!text.empty() && text.back() == '\n') return text;
        std::this_thread::sleep_for(10ms);
    }
    return "";
}

std::string script(const fs::path& p, const fs::path& out) {
    std::ofstream(p) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done > " << out.string() << ".part\nmv "
                     << out.string() << ".part " << out.string() << "\necho >> " << out.string() << "\n";
    ::chmod(p.c_str(), 0755);
    return p.string();
}

}  // namespace

TEST(CodeEditors, EditorsComeFromTheirDesktopEntriesAndTheUsersOwn) {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    // GIO reads these once per process, before anything below asks for an application.
    env.set("XDG_DATA_HOME", (tmp / "share").string()).set("XDG_DATA_DIRS", "/usr/local/share:/usr/share")
        .set("VISUAL", script(tmp / "visual", tmp / "visual.out") + " --wait").unset("EDITOR");
    fs::create_directories(tmp / "share" / "applications");
    std::ofstream(tmp / "share" / "applications" / "code.desktop")
        << "[Desktop Entry]\nType=Application\nName=Code\nIcon=" << (tmp / "icon.png").string() << "\nExec=" << script(tmp / "code", tmp / "code.out")
        << " --new-window %F\n";

    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=blue:size=128x128", "-frames:v", "1", (tmp / "icon.png").string()});
    auto installed = ce::installed_bundle_ids();
    ASSERT_GE(installed.size(), 2u);
    EXPECT_EQ(installed.front(), "com.microsoft.VSCode");  // the list's order, ours last
    EXPECT_EQ(installed.back(), "user.editor");
    EXPECT_EQ(error_of([] { ce::allowlisted_bundle_id("com.microsoft.vscode"); }),
              "not a supported code editor: com.microsoft.vscode");
    EXPECT_EQ(error_of([] { ce::validated_open_path("relative/x"); }), "path must be absolute: relative/x");
    EXPECT_EQ(error_of([&] { ce::validated_open_path((tmp / "missing").string()); }),
              "path does not exist: " + (tmp / "missing").string());
    EXPECT_EQ(error_of([&] { ce::run_open("com.jetbrains.rider", tmp.path().string()); }), "the app is not installed");
    EXPECT_EQ(ce::render_icon_data_url("com.microsoft.VSCode").rfind("data:image/png;base64,", 0), 0u);

    ce::run_open("com.microsoft.VSCode", tmp.path().string());
    EXPECT_EQ(wait_for_file(tmp / "code.out"), "--new-window|" + tmp.path().string() + "|\n");
    ce::run_open("user.editor", (tmp / "code").string());
    EXPECT_EQ(wait_for_file(tmp / "visual.out"), "--wait|" + (tmp / "code").string() + "|\n");
}
