#pragma once
// The editor executable is also its own command-line client: verbs and flags that reach a running
// editor's control server (starting a headless one when needed), MCP tool calls, the help text,
// the validation of launch options, and the self-test. run() returns an exit status when the
// arguments were a command, or nothing when they are launch options of the application.

#include "KlavoraEditor/server/control/EditorControlRecords.h"
#include "KlavoraEditor/server/runtime/EditorRuntimeStore.h"

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

struct CommandLineIo {
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
    Environment environment;
    std::string executablePath;  // this program, for starting a headless editor
};

namespace EditorCommandLine {

enum class Interface { first, second };

struct RuntimeResolution {
    EditorRuntimeDescriptor runtime;
    std::optional<int> spawnedPID;
};

std::optional<int> run(const std::vector<std::string>& arguments, CommandLineIo& io);

std::vector<std::string> normalizeVerbs(std::vector<std::string> arguments);
std::optional<std::string> parseOptions(const std::vector<std::string>& arguments);
const std::string& helpText();

std::optional<EditorRuntimeDescriptor> readLiveRuntime(const Environment& environment);
std::optional<RuntimeResolution> resolveRuntime(bool launchIfNeeded, CommandLineIo& io);
int runControl(const std::string& operation, const StringMap& arguments, CommandLineIo& io);
int callTool(const std::string& method, const nlohmann::json& params, const std::optional<std::string>& project,
             std::optional<Interface> chosen, CommandLineIo& io);
int startEditor(CommandLineIo& io);
int selfTest(CommandLineIo& io);

nlohmann::json decodeMCPReply(const std::string& body);  // throws std::runtime_error
bool replyIsError(const nlohmann::json& reply);
bool isFirstInterfaceToolName(const std::string& name);

}  // namespace EditorCommandLine
}  // namespace klavora::editor
