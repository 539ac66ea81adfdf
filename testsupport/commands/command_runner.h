#pragma once
// Drives a command table through the headless runner, as klavora-invoke does, and answers the
// output lines (answers and events, in the order written). Header-only; the test target links
// klavora_invoke.

#include "src/host/dispatch/basic_host.h"
#include "src/host/dispatch/command.h"
#include "src/host/dispatch/dispatcher.h"
#include "src/host/invoke/runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

using AddCommands = std::function<void(klavora::dispatch::CommandTable&)>;

// Runs newline-separated request lines ({"cmd":..., "payload":...}) against the commands `add` registers.
// `Json` may be nlohmann::ordered_json where a test checks key order.
template <class Json = nlohmann::json>
std::vector<Json> run_command_lines(const AddCommands& add, const std::string& requests) {
    std::ostringstream out;
    klavora::invoke::LineWriter writer(out);
    std::vector<Json> lines;
    {
        klavora::dispatch::BasicHost host(writer, {2, 2});
        auto table = std::make_shared<klavora::dispatch::CommandTable>();
        add(*table);
        klavora::dispatch::Dispatcher dispatcher(host, table);
        std::istringstream in(requests);
        EXPECT_EQ(klavora::invoke::run(dispatcher, writer, in), 0);
    }
    std::istringstream rd(out.str());
    for (std::string line; std::getline(rd, line);) lines.push_back(Json::parse(line));
    return lines;
}

// The one output line of one command.
inline nlohmann::json run_command(const AddCommands& add, const std::string& cmd, const nlohmann::json& payload) {
    auto out = run_command_lines(add, nlohmann::json{{"cmd", cmd}, {"payload", payload}}.dump() + "\n");
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? nlohmann::json() : out[0];
}

}  // namespace testsupport
