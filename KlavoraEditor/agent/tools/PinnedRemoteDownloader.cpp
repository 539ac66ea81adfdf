#include "KlavoraEditor/agent/tools/PinnedRemoteDownloader.h"

#include "KlavoraEditor/core/model/Uuid.h"

#include <curl/curl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

namespace klavora::editor::PinnedRemoteDownloader {
namespace {

struct Sink {
    std::FILE* file = nullptr;
    std::int64_t written = 0;
    std::int64_t limit = 0;
    bool overLimit = false;
};

std::size_t writeChunk(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const auto bytes = static_cast<std::int64_t>(size * count);
    if (sink->written + bytes > sink->limit) {
        sink->overLimit = true;
        return 0;
    }
    if (std::fwrite(data, 1, size * count, sink->file) != size * count) return 0;
    sink->written += bytes;
    return size * count;
}

struct Answer {
    long status = 0;
    std::optional<std::string> redirect;
};

Answer runOnce(const RemoteImportResolvedEndpoint& endpoint, const std::filesystem::path& output, std::int64_t sizeLimit,
               double secondsLeft, const Options& options) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw FetchFailure("the download stopped (curl status " + std::to_string(CURLE_FAILED_INIT) + ")");
    Sink sink{std::fopen(output.c_str(), "wb"), 0, sizeLimit, false};
    if (!sink.file) throw FetchFailure("the download stopped (curl status " + std::to_string(CURLE_WRITE_ERROR) + ")");
    curl_slist* resolve = nullptr;
    if (auto entry = endpoint.curlResolveEntry()) resolve = curl_slist_append(nullptr, entry->c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> resolveList(resolve, curl_slist_free_all);
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, endpoint.url.c_str());
    if (resolve) curl_easy_setopt(handle, CURLOPT_RESOLVE, resolve);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, std::max(1L, static_cast<long>(std::ceil(secondsLeft))));
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sizeLimit));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeChunk);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    if (options.trustedCertificates) curl_easy_setopt(handle, CURLOPT_CAINFO, options.trustedCertificates->c_str());
    const CURLcode code = curl_easy_perform(handle);
    std::fclose(sink.file);
    if (code == CURLE_FILESIZE_EXCEEDED || sink.overLimit) throw FetchFailure("the download passed the size limit");
    if (code != CURLE_OK) throw FetchFailure("the download stopped (curl status " + std::to_string(static_cast<int>(code)) + ")");
    Answer answer;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
    if (answer.status <= 0) throw FetchFailure("the server's reply could not be read");
    char* redirect = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect && *redirect) answer.redirect = redirect;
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
