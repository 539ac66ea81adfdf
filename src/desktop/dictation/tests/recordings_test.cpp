#include "src/desktop/dictation/recordings.h"

#include "src/base/error/error.h"
#include "src/host/dispatch/events.h"
#include "testsupport/commands/command_host.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::dictation_recordings {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kNow = 1'800'000'000'000;

std::string error_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const AppError& e) {
        return e.text();
    }
    return "<no error>";
}

struct Store {
    testsupport::TempDir tmp;
    stdfs::path folder = tmp / "dictation-recordings";

    Metadata save_pcm(const std::string& id, const std::string& pcm, std::uint64_t at = kNow, std::uint32_t rate = 16000) {
        return save(folder, {id, dispatch::base64_encode(pcm), rate, 1234, "kept", std::nullopt}, at);
    }
    std::vector<std::string> ids(std::uint64_t at = kNow) {
        std::vector<std::string> out;
        for (const auto& m : list(folder, at)) out.push_back(m.recording_id);
        return out;
    }
    void write(const std::string& name, const std::string& content, std::chrono::seconds age = 0s) {
        stdfs::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << content;
        stdfs::last_write_time(folder / name, stdfs::file_time_type::clock::now() - age);
    }
};

TEST(DictationRecordings, IdentifiersAndBase64AreCheckedStrictly) {
    for (auto [id, valid] : {std::pair{std::string("abcdefg"), false}, {std::string(65, 'a'), false},
                             {std::string("abcdefgh"), true}, {std::string(62, 'A') + "9-", true},
                             {std::string("abcd_efgh"), false}, {std::string("abcd.efgh"), false},
                             {std::string("abcd/efgh"), false}})
        EXPECT_EQ(valid_id(id), valid) << id;
    EXPECT_EQ(decode_base64("aGk="), "hi");
    EXPECT_EQ(decode_base64(""), "");
    for (const char* bad : {"aGk", "aG k", "aGl=", "a===", "aGk=aGk="}) EXPECT_THROW(decode_base64(bad), std::runtime_error) << bad;
}

TEST(DictationRecordings, ASavedRecordingReadsBackAsSentBehindAWavHeader) {
    Store s;
    std::string pcm("\x01\x00\xff\x7f\x00\x80", 6);
    auto m = s.save_pcm("rec-0001", pcm);
    EXPECT_EQ(m.json().dump(),
              R"({"recordingId":"rec-0001","createdAtMs":1800000000000,"durationMs":1234,"sampleRate":16000,"byteLength":6,"reason":"kept","chatId":null})");
    std::ifstream in(s.folder / "rec-0001.wav", std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), 50u);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(static_cast<unsigned char>(file[4]), 42u);   // n + 36
    EXPECT_EQ(static_cast<unsigned char>(file[29]), 0x7Du);  // 32000 bytes per second = 0x7D00
    EXPECT_EQ(file.substr(44), pcm);
    EXPECT_EQ(read(s.folder, "rec-0001").dump(), R"({"pcmBase64":"AQD/fwCA","sampleRate":16000,"durationMs":1234})");

    EXPECT_EQ(error_of([&] { read(s.folder, "rec-0002"); }), "recording rec-0002 not found");
    s.write("rec-0003.json", m.json().dump());
    s.write("rec-0003.wav", "RIF");
    EXPECT_EQ(error_of([&] { read(s.folder, "rec-0003"); }), "recording rec-0003 is not a WAV file");

    remove(s.folder, "rec-0001");
    remove(s.folder, "rec-0001");
    EXPECT_FALSE(stdfs::exists(s.folder / "rec-0001.wav"));
}

TEST(DictationRecordings, SavesAreRefusedInOrderAndWriteNothing) {
    Store s;
    EXPECT_EQ(error_of([&] { s.save_pcm("short", "x"); }), "invalid recordingId");
    EXPECT_EQ(error_of([&] { save(s.folder, {"rec-0001", "@@@@", 16000, 0, "", std::nullopt}, kNow); }),
              "invalid pcmBase64: invalid symbol at offset 0");
    EXPECT_FALSE(stdfs::exists(s.folder));
    EXPECT_EQ(error_of([&] { s.save_pcm("rec-0001", "ab", kNow, 0); }), "sampleRate must be positive");
    EXPECT_TRUE(stdfs::is_empty(s.folder));
    EXPECT_EQ(error_of([&] { save(s.folder, {"rec-0001", std::string(kMaxBase64Bytes + 4, 'A'), 1, 0, "", std::nullopt}, kNow); }),
              "recording too large");
    EXPECT_EQ(error_of([&] { s.save_pcm("rec-0001", std::string(kMaxPcmBytes + 1, '\0')); }),
              "recording too large (33554433 bytes, limit 33554432)");
    EXPECT_EQ(s.save_pcm("rec-0001", std::string(kMaxPcmBytes, '\0')).byte_length, kMaxPcmBytes);
}

TEST(DictationRecordings, ListingOrdersAgesOutAndKeepsTheBudget) {
    Store s;
    s.save_pcm("rec-bbbb", "a", kNow);
    s.save_pcm("rec-aaaa", "a", kNow);
    s.save_pcm("rec-cccc", "a", kNow + 5);
    EXPECT_EQ(s.ids(kNow + 5), (std::vector<std::string>{"rec-cccc", "rec-aaaa", "rec-bbbb"}));
    EXPECT_EQ(s.ids(kNow + 5), (std::vector<std::string>{"rec-cccc", "rec-aaaa", "rec-bbbb"}));

    // Exactly fourteen days old stays; one millisecond more goes.
    EXPECT_EQ(s.ids(kNow + kMaxAgeMs).size(), 3u);
    EXPECT_EQ(s.ids(kNow + kMaxAgeMs + 1), (std::vector<std::string>{"rec-cccc"}));

    // The budget counts the recorded byte lengths: stored records claiming 512 MiB make room for a new one.
    for (int i = 0; i < 4; ++i) {
        Metadata big{"big-000" + std::to_string(i), kNow + 10 + static_cast<std::uint64_t>(i), 0, 16000,
                     kBudgetBytes / 4 - kWavHeaderBytes, "", std::nullopt};
        s.write(big.recording_id + ".wav", "RIFF");
        s.write(big.recording_id + ".json", big.json().dump());
    }
    EXPECT_EQ(s.ids(kNow + 20), (std::vector<std::string>{"big-0003", "big-0002", "big-0001", "big-0000"}));
    s.save_pcm("rec-new1", std::string(1 << 20, '\0'), kNow + 30);
    EXPECT_EQ(s.ids(kNow + 30), (std::vector<std::string>{"rec-new1", "big-0003", "big-0002", "big-0001"}));
}

TEST(DictationRecordings, ListingRepairsHalfWrittenRecordings) {
    Store s;
    s.save_pcm("rec-good", "ab");
    Metadata other{"rec-else", kNow, 0, 16000, 2, "", "chat-1"};
    s.write("rec-json.json", other.json().dump());               // metadata names another recording
    s.write("rec-else.json", other.json().dump());               // metadata without its WAV
    s.write("rec-old1.wav", "RIFF", 120s);                        // WAV without metadata, old
    s.write("rec-new1.wav", "RIFF", 10s);                         // WAV without metadata, being saved
    s.write("rec-good.json.tmp-99", "{", 120s);                   // stale temporary
    s.write("rec-good.wav.tmp-98", "R", 5s);                      // a save in progress
    s.write("notes.txt", "mine");
    EXPECT_EQ(s.ids(), (std::vector<std::string>{"rec-good"}));
    std::vector<std::string> left;
    for (const auto& entry : stdfs::directory_iterator(s.folder)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"notes.txt", "rec-good.json", "rec-good.wav", "rec-good.wav.tmp-98",
                                              "rec-new1.wav"}));
}

TEST(DictationRecordings, CommandsUseTheApplicationDataFolder) {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    env.set("KLAVORA_APP_DATA", tmp.path().string());
    testsupport::CommandHost host([](dispatch::CommandTable& t) { add_commands(t); });
    EXPECT_EQ(host.invoke("dictation_recording_list").value(), nlohmann::json::array());
    EXPECT_TRUE(stdfs::is_directory(tmp / "dictation-recordings"));
    auto saved = host.invoke("dictation_recording_save", {{"recordingId", "rec-0001"}, {"pcmBase64", "AAE="}, {"sampleRate", 8000},
                                                          {"durationMs", 1}, {"reason", "r"}, {"chatId", "c1"}});
    ASSERT_TRUE(saved.ok) << saved.json;
    EXPECT_EQ(saved.value()["chatId"], "c1");
    EXPECT_FALSE(host.invoke("dictation_recording_save", {{"recordingId", "rec-0002"}, {"pcmBase64", ""}, {"sampleRate", 4294967296},
                                                          {"durationMs", 1}, {"reason", "r"}}).ok);
    EXPECT_EQ(host.invoke("dictation_recording_list").value().size(), 1u);
    EXPECT_EQ(host.invoke("dictation_recording_read", {{"recordingId", "rec-0001"}}).value()["pcmBase64"], "AAE=");
    EXPECT_EQ(host.invoke("dictation_recording_delete", {{"recordingId", "../../x"}}).error(), "invalid recordingId");
    EXPECT_EQ(host.invoke("dictation_recording_delete", {{"recordingId", "rec-0001"}}).value(), nullptr);
    EXPECT_EQ(host.invoke("dictation_recording_list").value(), nlohmann::json::array());
}

}  // namespace
}  // namespace klavora::dictation_recordings
