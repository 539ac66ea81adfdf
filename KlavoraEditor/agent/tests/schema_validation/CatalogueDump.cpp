// Prints the advertised tool schemas as JSON for the schema validation test.

#include "KlavoraEditor/agent/catalogue/ToolDescriptor.h"
#include "KlavoraEditor/agent/router/AgentToolTable.h"
#include "KlavoraEditor/agent/v2/AgentV2Schemas.h"

#include <iostream>

int main() {
    using namespace klavora::editor;
    nlohmann::json tools = nlohmann::json::array();
    for (const auto& descriptor : ToolDescriptor::catalog())
        tools.push_back({{"name", wireName(descriptor.name)},
                         {"description", descriptor.description},
                         {"inputSchema", descriptor.inputSchema}});
    // The second interface as it stands with every first-interface tool built, and its recipe tools.
    AgentToolTable all;
    for (auto tool : allTools()) all.add(tool, [](ToolCall&, ToolOutcome) {});
    all.setProjectControl([](const ToolArgs&, AgentCommandRouter&, ToolOutcome) {});
    nlohmann::json second = nlohmann::json::array();
    auto list = secondInterfaceToolList(all);
    list.push_back(editSnapshotDescriptor());
    list.push_back(editApplyDescriptor());
    for (const auto& tool : list)
        second.push_back({{"name", tool.name}, {"inputSchema", tool.inputSchema}, {"outputSchema", tool.outputSchema}});
    std::cout << nlohmann::json{{"firstInterface", tools}, {"secondInterface", second}}.dump() << "\n";
    return 0;
}
