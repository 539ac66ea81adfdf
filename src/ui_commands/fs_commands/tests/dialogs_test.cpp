#include "src/ui_commands/fs_commands/dialogs.h"

#include "src/base/error/error.h"

#include "src/ui_commands/fs_commands/tests/helpers.h"

#include <gtest/gtest.h>

#include <thread>

namespace klavora::fs_commands {
namespace {

using test_support::error_of;

// A dialog service that answers with `answer` from a thread of its own, or drops the hand-off.
struct FakeDialogs {
    std::optional<std::optional<std::string>> answer;  // unset: never answers
    std::vector<DialogRequest> seen;
    std::vector<std::thread> threads;
    ~FakeDialogs() {
        for (auto& t : threads) t.join();
    }

    DialogService service() {
        return [this](DialogRequest request, DialogDone done) {
            seen.push_back(request);
            if (!answer) return;
            threads.emplace_back([done = std::move(done), a = *answer] { done(a); });
        };
    }
};

TEST(DialogHandOff, AnswersCancelsAndFailures) {
    FakeDialogs dialogs;
    dialogs.answer = std::optional<std::string>("/home/u/pic.png");
    EXPECT_EQ(run_dialog(dialogs.service(), {}, "image"), std::filesystem::path("/home/u/pic.png"));
    dialogs.answer = std::optional<std::string>("file:///home/u/My%20Pics/a.png");
    EXPECT_EQ(run_dialog(dialogs.service(), {}, "image"), std::filesystem::path("/home/u/My Pics/a.png"));
    dialogs.answer = std::optional<std::string>();
    EXPECT_EQ(run_dialog(dialogs.service(), {}, "image"), std::nullopt);

    dialogs.answer = std::optional<std::string>("sftp://host/a.png");
    EXPECT_TRUE(error_of([&] { run_dialog(dialogs.service(), {}, "project"); })
                    .starts_with("project dialog resolve path: "));
    dialogs.answer.reset();
    EXPECT_EQ(error_of([&] { run_dialog(dialogs.service(), {}, "folder"); }),
              "The folder dialog could not be shown: this process has no display to show it on");
    // A service that answers twice: the first answer stands.
    auto twice = [](DialogRequest, DialogDone done) {
        done(std::string("/a"));
        done(std::string("/b"));
    };
    EXPECT_EQ(run_dialog(twice, {}, "file"), std::filesystem::path("/a"));
}

TEST(DialogRequests, WhatEachPickerAsksFor) {
    PickFolderArgs args{std::string("/start"), std::string("Choose")};
    PickFolderArgs empty{std::string(""), std::string("")};

    auto folder = pick_folder_request(args);
    EXPECT_EQ(folder.kind, DialogKind::OpenFolder);
    EXPECT_EQ(folder.title, "Choose");
    EXPECT_EQ(folder.starting_folder, "/start");
    EXPECT_TRUE(folder.filters.empty());
    EXPECT_EQ(pick_folder_request(empty).title, std::nullopt);
    EXPECT_EQ(pick_folder_request(empty).starting_folder, std::nullopt);

    auto image = pick_image_request(args);
    EXPECT_EQ(image.kind, DialogKind::OpenFile);
    EXPECT_EQ(image.title, std::nullopt);  // the title is not used
    EXPECT_EQ(image.starting_folder, "/start");
    ASSERT_EQ(image.filters.size(), 1u);
    EXPECT_EQ(image.filters[0].name, "Image");
    EXPECT_EQ(image.filters[0].extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "gif", "webp"}));

    auto project = pick_project_request(empty, std::string("/home/u"));
    EXPECT_EQ(project.title, std::nullopt);
    EXPECT_EQ(project.starting_folder, "/home/u/Documents/Klavora");
    EXPECT_EQ(project.filters[0].name, "Klavora Project");
    EXPECT_EQ(project.filters[0].extensions, std::vector<std::string>{"klproject"});
    EXPECT_EQ(pick_project_request({}, std::nullopt).starting_folder, std::nullopt);
    EXPECT_EQ(pick_project_request(args, std::string("/home/u")).starting_folder, "/start");

    auto exe = pick_executable_request(args);
    EXPECT_EQ(exe.kind, DialogKind::OpenFile);
    EXPECT_EQ(exe.title, "Choose");
    EXPECT_TRUE(exe.filters.empty());

    auto save = image_save_request("My Shot.JPG");
    EXPECT_EQ(save.kind, DialogKind::SaveFile);
    EXPECT_EQ(save.file_name, "My Shot.JPG");
    EXPECT_EQ(save.starting_folder, std::nullopt);
    EXPECT_EQ(save.filters[0].name, "Image");

    auto transcript = transcript_save_request("Chat About Cats");
    EXPECT_EQ(transcript.file_name, "chat-about-cats.md");
    EXPECT_EQ(transcript.filters[0].name, "Markdown");
    EXPECT_EQ(transcript.filters[0].extensions, std::vector<std::string>{"md"});
}

}  // namespace
}  // namespace klavora::fs_commands
