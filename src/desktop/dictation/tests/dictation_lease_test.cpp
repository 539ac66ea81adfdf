#include "src/desktop/dictation/dictation_lease.h"

#include "platform/audioinput/memory/scripted_audio_input.h"
#include "src/base/error/error.h"
#include "testsupport/commands/command_host.h"

#include <gtest/gtest.h>

namespace klavora::dictation {
namespace {

using namespace std::chrono_literals;

// A host whose windows the test opens and closes.
class Windows final : public dispatch::Host {
public:
    dispatch::ManagedState& state() override { return state_; }
    dispatch::EventSink& events() override { return events_; }
    runtime::Runtime& runtime() override { return runtime_; }
    std::vector<std::string> window_labels() const override { return labels; }

    std::vector<std::string> labels{"main", "chat:a", "chat:b"};
    testsupport::RecordedEvents events_;

private:
    dispatch::ManagedState state_;
    runtime::Runtime runtime_{{1, 1}};
};

struct Fixture {
    Windows app;
    DictationLease::Clock::time_point now{};
    std::shared_ptr<DictationLease> lease = std::make_shared<DictationLease>(std::make_shared<platform::audioinput::ScriptedAudioInput>(), [this] { return now; });

    Fixture() { app.state().manage(lease); }

    std::string claim(const std::string& window, const std::string& recording, bool handoff = false,
                      std::optional<std::uint64_t> epoch = std::nullopt) {
        try {
            return std::string(name(lease->claim(app, window, {recording, window}, handoff, epoch.value_or(lease->boundary_epoch()))));
        } catch (const AppError& e) {
            return e.text();
        }
    }
    std::vector<Json> events(const std::string& name) {
        std::vector<Json> out;
        for (const auto& e : app.events_.named(name)) out.push_back(Json::parse(e.payload));
        return out;
    }
    static Json owner(const std::string& recording, const std::string& window) { return Owner{recording, window}.json(); }
};

TEST(DictationLease, RequestsAreCheckedBeforeAnythingChanges) {
    Fixture f;
    EXPECT_EQ(f.claim("main", std::string(128, 'r')), "granted");
    EXPECT_EQ(f.claim("chat:a", std::string(129, 'r')), "invalid dictation recording id");
    EXPECT_EQ(f.claim("chat:a", ""), "invalid dictation recording id");
    try {
        f.lease->claim(f.app, "chat:a", {"r", "main"}, false, 0);
        ADD_FAILURE() << "a foreign label was accepted";
    } catch (const AppError& e) {
        EXPECT_EQ(e.text(), "dictation window label does not match invoking window");
    }
    EXPECT_EQ(f.claim("main", "r2", false, 7), "revoked");
    EXPECT_TRUE(f.events("dictation://released").empty());
}

TEST(DictationLease, TheSameWindowReclaimsAndANewRecordingReleasesTheOld) {
    Fixture f;
    EXPECT_EQ(f.claim("main", "r1"), "granted");
    EXPECT_EQ(f.claim("main", "r1"), "granted");
    EXPECT_TRUE(f.events("dictation://released").empty());
    EXPECT_EQ(f.claim("main", "r2"), "granted");
    EXPECT_EQ(f.events("dictation://released"), std::vector<Json>{Fixture::owner("r1", "main")});
}

TEST(DictationLease, AHandoffAsksTheHolderAndWaitsForItsRelease) {
    Fixture f;
    ASSERT_EQ(f.claim("chat:a", "ra"), "granted");
    EXPECT_EQ(f.claim("chat:b", "rb"), "handoff_required");
    EXPECT_TRUE(f.events("dictation://stop-requested").empty());

    EXPECT_EQ(f.claim("chat:b", "rb", true), "handoff_requested");
    auto stops = f.events("dictation://stop-requested");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].dump(), R"({"recordingId":"ra","requestedByWindowLabel":"chat:b","reason":"handoff"})");

    // While the request is younger than three seconds, a third window is turned away.
    f.now += 2900ms;
    EXPECT_EQ(f.claim("main", "rm", true), "busy");
    EXPECT_EQ(f.claim("chat:b", "rb", true), "handoff_requested");
    EXPECT_EQ(f.events("dictation://stop-requested").size(), 2u);

    // A release of another recording changes nothing; the holder's own release frees the lease.
    f.lease->release(f.app, "chat:a", {"other", "chat:a"});
    EXPECT_TRUE(f.events("dictation://released").empty());
    f.lease->release(f.app, "chat:a", {"ra", "chat:a"});
    EXPECT_EQ(f.events("dictation://released"), std::vector<Json>{Fixture::owner("ra", "chat:a")});
    EXPECT_EQ(f.claim("main", "rm"), "busy");
    EXPECT_EQ(f.claim("chat:b", "rb"), "granted");
}

TEST(DictationLease, AnOldOrOrphanedRequestNoLongerCounts) {
    Fixture f;
    ASSERT_EQ(f.claim("chat:a", "ra"), "granted");
    ASSERT_EQ(f.claim("chat:b", "rb", true), "handoff_requested");
    f.now += 3s;
    EXPECT_EQ(f.claim("main", "rm", true), "handoff_requested");

    // The holder's window closed without a release: the next claimant gets the lease.
    f.app.labels = {"main"};
    EXPECT_EQ(f.claim("main", "rm"), "granted");
    EXPECT_EQ(f.events("dictation://released"), std::vector<Json>{Fixture::owner("ra", "chat:a")});
}

TEST(DictationLease, ADestroyedWindowLosesItsHoldAndItsRequest) {
    Fixture f;
    ASSERT_EQ(f.claim("chat:a", "ra"), "granted");
    ASSERT_EQ(f.claim("chat:b", "rb", true), "handoff_requested");
    release_destroyed_window(f.app, "chat:b");
    EXPECT_TRUE(f.events("dictation://released").empty());
    release_destroyed_window(f.app, "chat:a");
    EXPECT_EQ(f.events("dictation://released"), std::vector<Json>{Fixture::owner("ra", "chat:a")});
    EXPECT_EQ(f.claim("main", "rm"), "granted");
}

TEST(DictationLease, AHardBoundaryStopsTheHolderAndOutdatesClaims) {
    Fixture f;
    EXPECT_THROW(f.lease->stop_active(f.app, "main", "handoff"), AppError);
    f.lease->stop_active(f.app, "main", "privacy_changed");
    EXPECT_EQ(f.lease->boundary_epoch(), 1u);
    EXPECT_TRUE(f.events("dictation://stop-requested").empty());

    ASSERT_EQ(f.claim("chat:a", "ra"), "granted");
    f.lease->stop_active(f.app, "main", "account_changed");
    EXPECT_EQ(f.events("dictation://hard-boundary").back().dump(), R"({"reason":"account_changed","boundaryEpoch":2})");
    EXPECT_EQ(f.events("dictation://stop-requested").back().dump(),
              R"({"recordingId":"ra","requestedByWindowLabel":"main","reason":"account_changed"})");
    EXPECT_EQ(f.events("dictation://released"), std::vector<Json>{Fixture::owner("ra", "chat:a")});
    EXPECT_EQ(f.claim("chat:a", "ra", false, 1), "revoked");
    EXPECT_EQ(f.claim("chat:a", "ra", false, 2), "granted");
}

TEST(DictationLease, CommandsDecodeTheirArgumentsAndAnswerAsTheUserInterfaceExpects) {
    testsupport::CommandHost host([](dispatch::CommandTable& t) { add_commands(t); });
    host.manage(std::make_shared<DictationLease>(std::make_shared<platform::audioinput::ScriptedAudioInput>()));
    auto claim = [&](Json epoch) {
        return host.invoke("dictation_claim", {{"recordingId", "r"}, {"windowLabel", "main"}, {"allowHandoff", false}, {"boundaryEpoch", epoch}});
    };
    EXPECT_FALSE(claim(-1).ok);
    EXPECT_NE(claim("0").error().find("boundaryEpoch"), std::string::npos);
    EXPECT_EQ(claim(0).value(), "granted");
    EXPECT_EQ(host.invoke("dictation_boundary_epoch").value(), 0);
    EXPECT_EQ(host.invoke("dictation_stop_active", {{"reason", "privacy_changed"}}).value(), nullptr);
    EXPECT_EQ(host.invoke("dictation_boundary_epoch").value(), 1);
    EXPECT_EQ(host.invoke("dictation_stop_active", {{"reason", "x"}}).error(), "invalid dictation stop reason");
    EXPECT_EQ(host.invoke("dictation_release", {{"recordingId", "r"}, {"windowLabel", "main"}}).value(), nullptr);
    EXPECT_EQ(host.invoke("dictation_audio_start", {{"captureId", "c"}, {"recordingId", "r"}}).error(),
              "lease_busy: microphone lease is no longer owned by this recording");
}

}  // namespace
}  // namespace klavora::dictation
