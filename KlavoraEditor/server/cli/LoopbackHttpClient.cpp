#include "KlavoraEditor/server/cli/LoopbackHttpClient.h"

#include <boost/asio.hpp>

#include <algorithm>

namespace klavora::editor {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

std::optional<std::string> HttpResponse::header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

struct LoopbackConnection::Impl {
    asio::io_context io;
    tcp::socket socket{io};
    std::string pending;  // bytes read beyond the last response
    bool eof = false;

    // Runs one asynchronous step to completion or fails at the time limit.
    template <class Start>
    std::size_t run(std::chrono::milliseconds timeout, Start start) {
        boost::system::error_code result = asio::error::would_block;
        std::size_t transferred = 0;
        start([&](boost::system::error_code error, std::size_t n) {
            result = error;
            transferred = n;
        });
        io.restart();
        io.run_for(timeout);
        if (result == asio::error::would_block) {
            boost::system::error_code ignored;
            socket.close(ignored);
            io.restart();
            io.run_for(std::chrono::milliseconds(100));
            throw HttpClientError("The request timed out.");
        }
        if (result == asio::error::eof) {
            eof = true;
            return 0;
        }
        if (result) throw HttpClientError(result.message());
        return transferred;
    }

    bool readMore(std::chrono::milliseconds timeout) {
        if (eof) return false;
        char chunk[65536];
        auto n = run(timeout, [&](auto handler) { socket.async_read_some(asio::buffer(chunk), handler); });
        if (n == 0) return false;
        pending.append(chunk, n);
        return true;
    }
};

LoopbackConnection::LoopbackConnection(std::uint16_t port, std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>()), timeout_(timeout) {
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    impl_->run(timeout_, [&](auto handler) {
        impl_->socket.async_connect(endpoint, [handler](boost::system::error_code error) mutable { handler(error, 0); });
    });
}

LoopbackConnection::~LoopbackConnection() {
    boost::system::error_code ignored;
    impl_->socket.close(ignored);
}

void LoopbackConnection::sendRaw(const std::string& bytes) {
    impl_->run(timeout_, [&](auto handler) { asio::async_write(impl_->socket, asio::buffer(bytes), handler); });
}

HttpResponse LoopbackConnection::readResponse() {
    auto& pending = impl_->pending;
    std::size_t headEnd;
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos)
        if (!impl_->readMore(timeout_)) throw HttpClientError("The connection closed before a response arrived.");
    HttpResponse response;
    std::string head = pending.substr(0, headEnd);
    pending.erase(0, headEnd + 4);
    std::size_t lineEnd = head.find("\r\n");
    std::string statusLine = head.substr(0, lineEnd);
    auto firstSpace = statusLine.find(' ');
    if (firstSpace == std::string::npos) throw HttpClientError("The response had no status line.");
    response.status = std::atoi(statusLine.c_str() + firstSpace + 1);
    std::size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (at < head.size()) {
        auto next = head.find("\r\n", at);
        if (next == std::string::npos) next = head.size();
        auto line = head.substr(at, next - at);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
            auto value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            response.headers[lower(line.substr(0, colon))] = value;
        }
        at = next + 2;
    }
    if (auto length = response.header("content-length")) {
        auto size = static_cast<std::size_t>(std::stoull(*length));
        while (pending.size() < size)
            if (!impl_->readMore(timeout_)) throw HttpClientError("The connection closed inside a response body.");
        response.body = pending.substr(0, size);
        pending.erase(0, size);
    } else {
        while (impl_->readMore(timeout_)) {
        }
        response.body = std::move(pending);
        pending.clear();
    }
    return response;
}

bool LoopbackConnection::closedByPeer() {
    try {
        while (impl_->readMore(timeout_)) {
        }
        return true;
    } catch (const HttpClientError&) {
        return impl_->eof;
    }
}

std::string LoopbackConnection::readToEnd() {
    while (impl_->readMore(timeout_)) {
    }
    auto out = std::move(impl_->pending);
    impl_->pending.clear();
    return out;
}

namespace LoopbackHttp {

std::string requestBytes(const std::string& method, const std::string& path, std::uint16_t port, const Headers& headers,
                         const std::optional<std::string>& body) {
    std::string out = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
    if (body) out += "Content-Length: " + std::to_string(body->size()) + "\r\n";
    out += "\r\n";
    if (body) out += *body;
    return out;
}

HttpResponse request(std::uint16_t port, const std::string& method, const std::string& path, const Headers& headers,
                     const std::optional<std::string>& body, std::chrono::milliseconds timeout) {
    LoopbackConnection connection(port, timeout);
    connection.sendRaw(requestBytes(method, path, port, headers, body));
    return connection.readResponse();
}

}  // namespace LoopbackHttp
}  // namespace klavora::editor
