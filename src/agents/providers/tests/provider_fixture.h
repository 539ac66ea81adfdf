#pragma once
// A command host with the provider commands over a chat.db and a file-store keychain in a
// temporary folder, and helpers that plant settings rows and fake agent programs.

#include "src/agents/agent_binaries/runtime.h"
#include "src/agents/providers/register.h"
#include "src/storage/db/tests/db_test_support.h"
#include "src/storage/settings/settings.h"
#include "testsupport/commands/command_host.h"

#include <fstream>

namespace klavora::providers::test_support {

namespace stdfs = std::filesystem;

inline void write_script(const stdfs::path& path, const std::string& body) {
    stdfs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    stdfs::permissions(path, stdfs::perms(0755));
}

struct ProviderFixture {
    db::test_support::TestDb tdb;
    stdfs::path secrets = tdb.tmp / "secrets";
    std::shared_ptr<keychain::Keychain> keychain =
        std::make_shared<keychain::Keychain>([dir = secrets] { return platform::keychain::open_file_store(dir); });
    std::shared_ptr<ProviderState> state = std::make_shared<ProviderState>();
    agent_binaries::Sources sources;
    std::unique_ptr<testsupport::CommandHost> host;

    ProviderFixture() {
        sources.app_data = [dir = tdb.tmp / "app"] { return dir; };
        sources.custom_path = [db = tdb.db](agent_binaries::AgentProvider p) { return agent_binaries::custom_executable_setting(db, p); };
        host = std::make_unique<testsupport::CommandHost>([this](dispatch::CommandTable& t) { add_commands(t, "", sources); });
        host->manage(keychain);
        host->manage(state);
        host->manage(std::make_shared<db::Db>(tdb.db));
    }
    Credentials credentials() { return {tdb.db, keychain, state}; }
    void setting(const std::string& key, const std::string& json_text) {
        auto conn = tdb.db.write();
        settings::set(*conn, key, json_text);
    }
    std::optional<std::string> row(const std::string& key) {
        auto conn = tdb.db.write();
        return settings::get(*conn, key);
    }
};

}  // namespace klavora::providers::test_support
