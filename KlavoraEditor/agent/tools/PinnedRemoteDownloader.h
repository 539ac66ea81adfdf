#pragma once
// One https address fetched into a temporary file by the system curl tool, started as a remote
// import process (ended when the editor quits): every request (redirect targets included) is
// admitted by the URL policy first and connects only to the addresses the policy judged public
// (pinned with --resolve); the transfer is bounded by a byte limit and one time budget.

#include "KlavoraEditor/agent/tools/RemoteImportURLPolicy.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace klavora::editor::PinnedRemoteDownloader {

class FetchFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    RemoteImportURLPolicy::Resolver resolver = RemoteImportURLPolicy::systemResolve;
    std::function<bool(const std::string&)> admits = RemoteImportURLPolicy::isPublicAddress;
    std::optional<std::filesystem::path> trustedCertificates;  // tests: a local server's certificate
};

inline constexpr int kMostRedirects = 5;

// Blocking; the file is removed again on every failure. Throws FetchFailure,
// RemoteImportURLPolicy::PolicyError, or RemoteImportProcesses::ShuttingDown while the editor quits.
std::filesystem::path fetch(const std::string& url, std::int64_t sizeLimit, double timeBudgetSeconds,
                            const Options& options = {});

}  // namespace klavora::editor::PinnedRemoteDownloader
