#pragma once
// Drives a command table through the headless runner, as klavora-invoke does, and answers the
// output lines. Header-only, for the command modules' tests.

#include "src/dispatch/basic_host.h"
#include "src/dispatch/command.h"
#include "src/dispatch/dispatcher.h"
#include "src/invoke/runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace klavora::testing {

inline std::vector<nlohmann::json> run_command_lines(const std::function<void(dispatch::CommandTable&)>& add,
                                                     const std::string& requests) {
    std::ostringstream out;
    invoke::LineWriter writer(out);
    dispatch::BasicHost host(writer, {2, 2});
    auto table = std::make_shared<dispatch::CommandTable>();
    add(*table);
    dispatch::Dispatcher dispatcher(host, table);
    std::istringstream in(requests);
    EXPECT_EQ(invoke::run(dispatcher, writer, in), 0);
    std::vector<nlohmann::json> lines;
    std::istringstream rd(out.str());
    for (std::string line; std::getline(rd, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// The one answer to one command.
inline nlohmann::json run_command(const std::function<void(dispatch::CommandTable&)>& add, const std::string& cmd,
                                  const nlohmann::json& payload) {
    auto out = run_command_lines(add, nlohmann::json{{"cmd", cmd}, {"payload", payload}}.dump() + "\n");
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? nlohmann::json() : out[0];
}

}  // namespace klavora::testing
