#include "KlavoraEditor/agent/tools/PinnedRemoteDownloader.h"

#include "KlavoraEditor/core/model/Uuid.h"

#include "KlavoraEditor/engine/mediaservices/MediaImportQueue.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cerrno>
#include <string>
#include <vector>

namespace klavora::editor::PinnedRemoteDownloader {
namespace {

namespace process = platform::process;

// curl's own exit status for a transfer over --max-filesize.
constexpr int kCurlFileSizeExceeded = 63;
constexpr auto kSizeCheckInterval = std::chrono::milliseconds(100);

struct Answer {
    long status = 0;
    std::optional<std::string> redirect;
};

std::int64_t sizeOf(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    while (true) {
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    return text;
}

std::vector<std::string> curlArguments(const RemoteImportResolvedEndpoint& endpoint, const std::filesystem::path& output,
                                       std::int64_t sizeLimit, double secondsLeft, const Options& options) {
    // -q first: no curlrc may add options. No -L: every redirect target goes through the policy.
    std::vector<std::string> argv{"curl", "-q", "--silent", "--proto", "=https", "--proto-redir", "=https", "--noproxy", "*",
                                  "--connect-timeout", "15", "--max-time",
                                  std::to_string(std::max(1L, static_cast<long>(std::ceil(secondsLeft)))),
                                  "--max-filesize", std::to_string(sizeLimit), "--output", output.string(),
                                  "--write-out", "%{http_code} %{redirect_url}"};
    if (auto entry = endpoint.curlResolveEntry()) argv.insert(argv.end(), {"--resolve", *entry});
    if (options.trustedCertificates) argv.insert(argv.end(), {"--cacert", options.trustedCertificates->string()});
    // The address is an https URL the policy parsed; --url keeps it an operand whatever it holds.
    argv.insert(argv.end(), {"--url", endpoint.url});
    return argv;
}

Answer runOnce(const RemoteImportResolvedEndpoint& endpoint, const std::filesystem::path& output, std::int64_t sizeLimit,
               double secondsLeft, const Options& options) {
    process::SpawnOptions spawn;
    spawn.argv = curlArguments(endpoint, output, sizeLimit, secondsLeft, options);
    spawn.stdin_mode = process::Stdio::Null;
    spawn.stdout_mode = process::Stdio::Pipe;
    spawn.stderr_mode = process::Stdio::Null;
    process::Child child;
    try {
        child = RemoteImportProcesses::launch(spawn);
    } catch (const RemoteImportProcesses::ShuttingDown&) {
        throw;
    } catch (const std::exception& e) {
        throw FetchFailure(std::string("the download could not start: ") + e.what());
    }
    // curl enforces --max-filesize only when the size is announced; an unannounced body is watched here.
    bool overLimit = false;
    std::optional<process::ExitStatus> status;
    while (!(status = child.wait_for(kSizeCheckInterval))) {
        if (!overLimit && sizeOf(output) > sizeLimit) {
            overLimit = true;
            child.signal_group(SIGKILL);
        }
    }
    const std::string written = readAll(child.stdout_fd());
    RemoteImportProcesses::forget(child.pid());
    if (!status->success()) {
        if (RemoteImportProcesses::isShuttingDown()) throw RemoteImportProcesses::ShuttingDown();
        if (overLimit || (status->exited && status->code == kCurlFileSizeExceeded))
            throw FetchFailure("the download passed the size limit");
        if (!status->exited) throw FetchFailure("the download stopped (signal " + std::to_string(status->signal) + ")");
        throw FetchFailure("the download stopped (curl status " + std::to_string(status->code) + ")");
    }
    if (sizeOf(output) > sizeLimit) throw FetchFailure("the download passed the size limit");
    Answer answer;
    const auto space = written.find(' ');
    try {
        answer.status = std::stol(written.substr(0, space));
    } catch (const std::exception&) {
        answer.status = 0;
    }
    if (answer.status <= 0) throw FetchFailure("the server's reply could not be read");
    if (space != std::string::npos && space + 1 < written.size()) answer.redirect = written.substr(space + 1);
    return answer;
}

}  // namespace

std::filesystem::path fetch(const std::string& url, std::int64_t sizeLimit, double timeBudgetSeconds, const Options& options) {
    const auto output = std::filesystem::temp_directory_path() / ("klavora-remote-import-" + makeUuidString());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeBudgetSeconds);
    auto discard = [&] {
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
    };
    std::string current = url;
    int hopsLeft = kMostRedirects + 1;
    try {
        while (true) {
            const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) throw FetchFailure("the download ran out of time");
            const auto endpoint = RemoteImportURLPolicy::resolve(current, options.resolver, options.admits);
            discard();
            const auto answer = runOnce(endpoint, output, sizeLimit, left, options);
            if (answer.status >= 200 && answer.status <= 299) return output;
            if (answer.status >= 300 && answer.status <= 399 && answer.redirect) {
                if (--hopsLeft == 0) throw FetchFailure("the download was redirected too many times");
                current = *answer.redirect;
                continue;
            }
            throw FetchFailure("the server answered HTTP " + std::to_string(answer.status));
        }
    } catch (...) {
        discard();
        throw;
    }
}

}  // namespace klavora::editor::PinnedRemoteDownloader
