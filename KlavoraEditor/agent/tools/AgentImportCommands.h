#pragma once
// media_import: outside media into the open project's library from a local file or folder, inline
// base64 bytes, an https address, or a solid-colour matte. Files, folders and downloads answer at
// once with a pending asset ("downloading") that a job of the editor's media import queue completes
// or marks failed; bytes and mattes are checked and added before the answer ("ready").

#include "KlavoraEditor/agent/router/AgentToolTable.h"

#include <cstddef>
#include <functional>

namespace klavora::editor {

namespace AgentImportCommands {

inline constexpr std::size_t kInlineBytesLimit = 15 * 1024 * 1024;
inline constexpr std::int64_t kDownloadSizeLimit = 5LL * 1024 * 1024 * 1024;
inline constexpr double kDownloadSeconds = 900;
inline constexpr std::size_t kQueueWaitingLimit = 32;

// Where tests send the downloads; the policy's own checks when unset.
struct RemoteAccess {
    std::function<std::vector<std::string>(const std::string& host, int port)> resolver;
    std::function<bool(const std::string&)> admits;
    std::optional<std::string> trustedCertificates;
};
void setRemoteAccessForTesting(std::optional<RemoteAccess> access);

void mediaImport(ToolCall& call, ToolOutcome outcome);
void addTools(AgentToolTable& table);

}  // namespace AgentImportCommands
}  // namespace klavora::editor
