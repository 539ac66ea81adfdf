#include "src/desktop/editor_link/control_client.h"

#include "src/base/error/error.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <random>

namespace klavora::editor {
namespace {

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

std::string random_uuid_v4() {
    std::random_device device;
    unsigned char bytes[16];
    for (auto& byte : bytes) byte = static_cast<unsigned char>(device() & 0xFF);
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(hex[bytes[i] >> 4]);
        out.push_back(hex[bytes[i] & 15]);
    }
    return out;
}

}  // namespace

std::string reason_phrase(long status) {
    switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
    }
}

HttpReply loopback_request(const std::string& method, std::uint16_t port, const std::string& path,
                           const std::string& secret, const std::optional<std::string>& body,
                           std::chrono::milliseconds timeout) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw AppError::other("editor HTTP client: cannot create a transfer");
    auto url = "http://127.0.0.1:" + std::to_string(port) + path;
    std::string response;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Authorization: Bearer " + secret).c_str());
    if (body) headers = curl_slist_append(headers, "Content-Type: application/json");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, header_list.get());
    if (body) {
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body->c_str());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
    }
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response);
    auto code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) throw AppError::other(curl_easy_strerror(code));
    HttpReply reply;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    reply.body = std::move(response);
    return reply;
}

std::chrono::milliseconds control_timeout(const std::string& operation) {
    if (operation == "editor.shutdown") return std::chrono::seconds(45);
    if (operation == "project.create" || operation == "project.open") return std::chrono::seconds(120);
    return std::chrono::seconds(8);
}

ControlResponse send_control_with_timeout(const EditorRuntime& runtime, const std::string& operation,
                                          const ControlArguments& arguments, std::chrono::milliseconds timeout) {
    auto request_id = random_uuid_v4();
    nlohmann::ordered_json request{{"protocolVersion", 1}, {"requestId", request_id}, {"operation", operation},
                                   {"arguments", nlohmann::ordered_json::object()}};
    for (const auto& [key, value] : arguments) request["arguments"][key] = value;
    HttpReply reply;
    try {
        reply = loopback_request("POST", runtime.port, "/control", runtime.secret, request.dump(), timeout);
    } catch (const AppError& error) {
        if (error.text().rfind("editor HTTP client", 0) == 0) throw;
        throw AppError::other("editor control request: " + error.text());
    }
    ControlResponse response;
    try {
        auto body = nlohmann::json::parse(reply.body);
        auto version = body.at("protocolVersion").get<std::int64_t>();
        if (version < 0 || version > 255) throw std::runtime_error("protocolVersion out of range");
        response.request_id = body.at("requestId").get<std::string>();
        response.ok = body.at("ok").get<bool>();
        if (body.contains("result")) response.result = body.at("result").get<std::map<std::string, std::string>>();
        if (body.contains("error") && !body["error"].is_null()) response.error = body["error"].get<std::string>();
        if (version != 1)
            throw AppError::other("editor control response used unsupported protocol version " + std::to_string(version));
    } catch (const AppError&) {
        throw;
    } catch (const std::exception& error) {
        throw AppError::other(std::string("editor control response: ") + error.what());
    }
    if (response.request_id != request_id) throw AppError::other("editor control response did not match the request");
    if (reply.status >= 200 && reply.status < 300 && response.ok) return response;
    if (response.error) throw AppError::other(*response.error);
    throw AppError::other("editor control returned " + std::to_string(reply.status) + " " + reason_phrase(reply.status));
}

ControlResponse send_control(const EditorRuntime& runtime, const std::string& operation,
                             const ControlArguments& arguments) {
    return send_control_with_timeout(runtime, operation, arguments, control_timeout(operation));
}

EditorStatus status_from_control(const EditorRuntime& runtime, const ControlResponse& response) {
    auto status = EditorStatus::from_runtime(runtime);
    if (auto mode = response.result.find("mode"); mode != response.result.end()) status.mode = mode->second;
    return status;
}

EditorStatus current_status(const EditorRuntime& runtime) {
    return status_from_control(runtime, send_control_with_timeout(runtime, "editor.status", {}, std::chrono::seconds(8)));
}

}  // namespace klavora::editor
