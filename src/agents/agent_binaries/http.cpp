#include "src/agents/agent_binaries/http.h"

#include "src/base/error/error.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <mutex>

namespace klavora::agent_binaries {
namespace {

struct Transfer {
    HttpResponse response;
    CURL* curl;
    const HttpClient::BodySink* on_body;
    bool aborted_by_caller = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) t->response.headers.clear();  // a new response (after a redirect)
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        auto value = line.substr(colon + 1);
        auto start = value.find_first_not_of(" \t");
        auto end = value.find_last_not_of(" \t\r\n");
        t->response.headers[name] = start == std::string::npos ? "" : value.substr(start, end - start + 1);
    }
    return size * count;
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->response.status);
    t->response.received_body = true;
    if (!(*t->on_body)(t->response, data, size * count)) {
        t->aborted_by_caller = true;
        return 0;
    }
    return size * count;
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpClient::HttpClient(std::optional<std::filesystem::path> ca_file) : handle_(nullptr), ca_file_(std::move(ca_file)) {
    global_init();
    handle_ = curl_easy_init();
    if (handle_ == nullptr) throw AppError::other("http client: could not create a transfer handle");
}

HttpClient::~HttpClient() { curl_easy_cleanup(static_cast<CURL*>(handle_)); }

HttpResponse HttpClient::get(const std::string& url, const std::optional<std::uint64_t>& range_from, const BodySink& on_body) {
    auto* curl = static_cast<CURL*>(handle_);
    curl_easy_reset(curl);
    Transfer t{{}, curl, &on_body};
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Klavora-AgentRuntime/1.0");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 180L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    if (ca_file_) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file_->c_str());
    std::string range;
    if (range_from && *range_from > 0) {
        range = fmt::format("{}-", *range_from);
        curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t.response.status);
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.aborted_by_caller))
        throw HttpTransportError(error[0] != '\0' ? error : curl_easy_strerror(rc), t.response.received_body, t.response.status);
    return t.response;
}

std::string status_text(long status) {
    static const std::map<long, const char*> reasons = {
        {200, "OK"}, {206, "Partial Content"}, {301, "Moved Permanently"}, {302, "Found"}, {400, "Bad Request"},
        {401, "Unauthorized"}, {403, "Forbidden"}, {404, "Not Found"}, {408, "Request Timeout"},
        {416, "Range Not Satisfiable"}, {429, "Too Many Requests"}, {500, "Internal Server Error"},
        {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
    auto it = reasons.find(status);
    return it == reasons.end() ? std::to_string(status) : fmt::format("{} {}", status, it->second);
}

}  // namespace klavora::agent_binaries
