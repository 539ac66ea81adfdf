// Prints the advertised tool schemas as JSON for the schema validation test.

#include "KlavoraEditor/agent/catalogue/ToolDescriptor.h"

#include <iostream>

int main() {
    using namespace klavora::editor;
    nlohmann::json tools = nlohmann::json::array();
    for (const auto& descriptor : ToolDescriptor::catalog())
        tools.push_back({{"name", wireName(descriptor.name)},
                         {"description", descriptor.description},
                         {"inputSchema", descriptor.inputSchema}});
    std::cout << nlohmann::json{{"firstInterface", tools}}.dump() << "\n";
    return 0;
}
