#include "KlavoraEditor/server/control/ControlHTTPServer.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"

#include <boost/asio.hpp>

#include <map>
#include <thread>
#include <unistd.h>

namespace klavora::editor {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

namespace {

std::atomic<int> activeToolCallCount{0};

void logControl(EditorLog::Level level, const std::string& line) { EditorLog::write(level, "control", line); }

mcp::HttpRequest toMcpRequest(const ParsedRequest& request) {
    return mcp::HttpRequest{request.method, request.headers, request.body, request.path};
}

bool isInitializeRequest(const ParsedRequest& request) {
    if (HTTPCodec::lowercased(request.method) != "post" || !request.body) return false;
    auto body = nlohmann::json::parse(*request.body, nullptr, false);
    return body.is_object() && body.contains("method") && body["method"] == "initialize";
}

}  // namespace

void ActiveToolCalls::enter() { ++activeToolCallCount; }
void ActiveToolCalls::leave() { --activeToolCallCount; }
int ActiveToolCalls::current() { return activeToolCallCount.load(); }

// What a handled request sends back, and whether the connection then stays open.
struct ControlHTTPServer::Reply {
    std::string bytes;
    std::vector<std::string> streamChunks;  // sent one by one after `bytes`, then the connection closes
    bool keepOpen = false;

    static Reply close(std::string bytes) { return Reply{std::move(bytes), {}, false}; }
    static Reply keep(std::string bytes) { return Reply{std::move(bytes), {}, true}; }
    static Reply refusal(int status, bool keepOpen = false) { return Reply{HTTPCodec::emptyResponse(status), {}, keepOpen}; }
};

struct ControlHTTPServer::Impl {
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> ioWork;
    std::shared_ptr<asio::io_context> handlers = std::make_shared<asio::io_context>();
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> handlerWork;
    tcp::acceptor acceptor{io};
    asio::steady_timer sweepTimer{io};
    std::map<Connection*, std::shared_ptr<Connection>> wires;  // I/O thread only
    std::thread ioThread;
    std::atomic<bool> stopped{false};
};

class ControlHTTPServer::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(std::shared_ptr<ControlHTTPServer> server, tcp::socket socket)
        : server_(server), socket_(std::move(socket)), timer_(socket_.get_executor()),
          chunk_(std::min<std::size_t>(server->options_.limits.readSize, 65536)) {}

    void begin() { readNext(true); }

    void close() {
        boost::system::error_code ignored;
        timer_.cancel();
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        if (auto server = server_.lock()) {
            if (server->impl_->wires.erase(this) > 0) --server->openConnections_;
        }
    }

    void closeQuietly() {  // from stop(): the wire map is being cleared
        boost::system::error_code ignored;
        timer_.cancel();
        socket_.close(ignored);
    }

    void send(Reply reply) {
        auto self = shared_from_this();
        auto bytes = std::make_shared<std::string>(std::move(reply.bytes));
        asio::async_write(socket_, asio::buffer(*bytes),
                          [self, bytes, reply = std::move(reply)](boost::system::error_code error, std::size_t) mutable {
                              if (error) return self->close();
                              if (!reply.streamChunks.empty()) return self->sendChunks(std::move(reply.streamChunks), 0);
                              if (reply.keepOpen) return self->readNext(true);
                              self->close();
                          });
    }

private:
    void sendChunks(std::vector<std::string> chunks, std::size_t index) {
        if (index >= chunks.size()) return close();
        auto self = shared_from_this();
        auto shared = std::make_shared<std::vector<std::string>>(std::move(chunks));
        asio::async_write(socket_, asio::buffer((*shared)[index]),
                          [self, shared, index](boost::system::error_code error, std::size_t) {
                              if (error) return self->close();
                              self->sendChunks(std::move(*shared), index + 1);
                          });
    }

    void readNext(bool freshRequest) {
        auto server = server_.lock();
        if (!server) return;
        if (freshRequest) {
            buffer_.clear();
            deadline_ = SteadyClock::now() + server->options_.limits.wholeRequest;
        }
        armTimeout(server->options_.limits.silence);
        auto self = shared_from_this();
        socket_.async_read_some(asio::buffer(chunk_), [self](boost::system::error_code error, std::size_t size) {
            if (error || size == 0) return self->close();
            self->buffer_.append(self->chunk_.data(), size);
            self->process();
        });
    }

    void armTimeout(std::chrono::milliseconds silence) {
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - SteadyClock::now());
        if (remaining.count() < 0) remaining = std::chrono::milliseconds(0);
        timer_.expires_after(std::min(remaining, silence));
        std::weak_ptr<Connection> weak = shared_from_this();
        timer_.async_wait([weak](boost::system::error_code error) {
            if (error) return;  // cancelled
            if (auto self = weak.lock()) self->close();
        });
    }

    void disarmTimeout() { timer_.cancel(); }

    void refuse(int status) {
        disarmTimeout();
        send(Reply::refusal(status));
    }

    void process() {
        auto server = server_.lock();
        if (!server) return close();
        auto terminator = buffer_.find(HTTPCodec::kHeadTerminator);
        if (terminator != std::string::npos) {
            // The bearer check runs as soon as the head is whole, before any body is awaited.
            std::string_view head(buffer_.data(), terminator);
            std::optional<HeaderList> pairs;
            if (HTTPCodec::isValidUtf8(head)) pairs = HTTPCodec::headerLines(head);
            std::optional<std::string> authorization;
            if (pairs)
                for (const auto& [name, value] : *pairs)
                    if (name == "authorization") {
                        authorization = value;
                        break;
                    }
            if (!authorization || !server->authorised(*authorization)) return refuse401();
        }
        switch (HTTPCodec::frameRequest(buffer_)) {
        case FrameVerdict::needMore: return readNext(false);
        case FrameVerdict::malformed: return refuse(400);
        case FrameVerdict::complete: break;
        }
        disarmTimeout();
        auto parsed = HTTPCodec::parseRequest(buffer_);
        buffer_.clear();
        if (!parsed) return refuse(400);
        // Health never waits behind running tool calls: it is answered here, on the I/O thread.
        if (parsed->path == "/health") return send(server->handleRequest(*parsed));
        auto self = shared_from_this();
        asio::post(*server->impl_->handlers, [self, server, request = std::move(*parsed)]() {
            Reply reply;
            try {
                reply = server->handleRequest(request);
            } catch (const std::exception& error) {
                logControl(EditorLog::Level::error, std::string("request failed: ") + error.what());
                reply = Reply::refusal(500);
            }
            asio::post(server->impl_->io, [self, reply = std::move(reply)]() mutable { self->send(std::move(reply)); });
        });
    }

    void refuse401() {
        disarmTimeout();
        send(Reply::close(HTTPCodec::responseHead(401, {{"WWW-Authenticate", "Bearer"}, {"Content-Length", "0"}})));
    }

    std::weak_ptr<ControlHTTPServer> server_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    std::vector<char> chunk_;
    std::string buffer_;
    SteadyClock::time_point deadline_;
};

std::shared_ptr<ControlHTTPServer> ControlHTTPServer::create(Options options) {
    return std::shared_ptr<ControlHTTPServer>(new ControlHTTPServer(std::move(options)));
}

ControlHTTPServer::ControlHTTPServer(Options options)
    : options_(std::move(options)),
      sessions_(options_.limits.sessions, [](const std::string& line) { logControl(EditorLog::Level::info, line); }),
      impl_(std::make_unique<Impl>()) {}

ControlHTTPServer::~ControlHTTPServer() { stop(); }

bool ControlHTTPServer::authorised(std::string_view authorization) const {
    constexpr std::string_view prefix = "Bearer ";
    if (authorization.substr(0, prefix.size()) != prefix) return false;
    return HTTPCodec::constantTimeEqual(authorization.substr(prefix.size()), options_.secret);
}

void ControlHTTPServer::acceptNext(const std::weak_ptr<ControlHTTPServer>& weak) {
    auto server = weak.lock();
    if (!server || server->impl_->stopped) return;
    server->impl_->acceptor.async_accept([weak](boost::system::error_code error, tcp::socket socket) {
        auto server = weak.lock();
        if (!server || server->impl_->stopped) return;
        if (!error) {
            if (server->impl_->wires.size() >= server->options_.limits.maxConnections) {
                boost::system::error_code ignored;
                socket.close(ignored);  // no answer: the limit is reached
            } else {
                auto connection = std::make_shared<Connection>(server, std::move(socket));
                server->impl_->wires[connection.get()] = connection;
                ++server->openConnections_;
                connection->begin();
            }
        }
        acceptNext(weak);
    });
}

void ControlHTTPServer::sweepLater(const std::weak_ptr<ControlHTTPServer>& weak) {
    auto server = weak.lock();
    if (!server || server->impl_->stopped) return;
    server->impl_->sweepTimer.expires_after(server->options_.limits.sweepInterval);
    server->impl_->sweepTimer.async_wait([weak](boost::system::error_code error) {
        auto server = weak.lock();
        if (error || !server) return;
        server->sessions_.sweep(false);
        sweepLater(weak);
    });
}

std::uint16_t ControlHTTPServer::start() {
    logControl(EditorLog::Level::info, "bringing up listener requestedPort=" + std::to_string(options_.port));
    auto& impl = *impl_;
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), options_.port);
    impl.acceptor.open(endpoint.protocol());
    impl.acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl.acceptor.bind(endpoint);
    impl.acceptor.listen();
    port_ = impl.acceptor.local_endpoint().port();

    std::weak_ptr<ControlHTTPServer> weak = shared_from_this();
    asio::post(impl.io, [weak] { acceptNext(weak); });
    asio::post(impl.io, [weak] { sweepLater(weak); });

    impl.ioWork.emplace(impl.io.get_executor());
    impl.ioThread = std::thread([&impl] { impl.io.run(); });
    impl.handlerWork.emplace(impl.handlers->get_executor());
    for (std::size_t i = 0; i < options_.limits.handlerThreads; ++i) {
        // Detached: a handler may be waiting on the editor's main thread when the server stops.
        std::thread([handlers = impl.handlers] { handlers->run(); }).detach();
    }
    return port_;
}

void ControlHTTPServer::stop() {
    auto& impl = *impl_;
    if (impl.stopped.exchange(true)) return;
    if (impl.ioThread.joinable()) {
        asio::post(impl.io, [&impl] {
            boost::system::error_code ignored;
            impl.acceptor.close(ignored);
            impl.sweepTimer.cancel();
            for (auto& [raw, connection] : impl.wires) connection->closeQuietly();
            impl.wires.clear();
        });
        impl.ioWork.reset();
        if (impl.ioThread.get_id() != std::this_thread::get_id()) impl.ioThread.join();
        else impl.ioThread.detach();
    }
    openConnections_ = 0;
    impl.handlerWork.reset();
    impl.handlers->stop();
    for (auto& transport : sessions_.takeAll()) transport->disconnect();
    std::lock_guard lock(fallbackMutex_);
    for (auto& [api, entry] : fallbacks_) entry.transport->disconnect();
    fallbacks_.clear();
}

nlohmann::json ControlHTTPServer::healthBody() const {
    return {{"status", "ok"},
            {"pid", static_cast<int>(::getpid())},
            {"port", port_.load()},
            {"mode", options_.mode},
            {"activeToolCalls", ActiveToolCalls::current()}};
}

ControlHTTPServer::Reply ControlHTTPServer::handleRequest(const ParsedRequest& request) {
    auto authorization = request.header("authorization");
    if (!authorization || !authorised(*authorization))
        return Reply::close(HTTPCodec::responseHead(401, {{"WWW-Authenticate", "Bearer"}, {"Content-Length", "0"}}));
    const auto& path = request.path;
    if (path == "/health") return Reply::close(HTTPCodec::jsonResponse(healthBody().dump(), 200, "close"));
    if (path == "/control") return handleControl(request);
    if (path == "/.well-known/oauth-protected-resource") {
        auto body = "{\"resource\":\"http://127.0.0.1:" + std::to_string(port_.load()) + "\"}";
        return Reply::keep(HTTPCodec::responseHead(
                               200, {{"Content-Type", "application/json"}, {"Content-Length", std::to_string(body.size())}}) +
                           body);
    }
    if (path == "/mcp" || path == "/") return handleMCP(request, API::legacy);
    if (path == "/mcp/v2" && options_.makePilotServer) return handleMCP(request, API::pilot);
    if (auto route = options_.extraRoutes.find(path); route != options_.extraRoutes.end())
        return Reply::keep(HTTPCodec::jsonResponse(route->second(request), 200, "keep-alive"));
    return Reply::refusal(404);
}

ControlHTTPServer::Reply ControlHTTPServer::handleControl(const ParsedRequest& request) {
    if (HTTPCodec::lowercased(request.method) != "post" || !request.body) return Reply::refusal(400);
    auto body = nlohmann::json::parse(*request.body, nullptr, false);
    auto decoded = EditorControlRequest::fromJson(body);
    if (!decoded) return Reply::refusal(400);
    auto response = options_.control ? options_.control(*decoded)
                                     : EditorControlResponse::failure(decoded->requestId,
                                                                      "The editor service cannot be reached.");
    return Reply::close(HTTPCodec::jsonResponse(response.toJson().dump(), response.ok ? 200 : 400, "close"));
}

const ControlHTTPServer::McpFactory& ControlHTTPServer::factory(API api) const {
    return api == API::pilot ? options_.makePilotServer : options_.makeServer;
}

ControlHTTPServer::Reply ControlHTTPServer::handleMCP(const ParsedRequest& request, API api) {
    auto mcpRequest = toMcpRequest(request);
    mcp::TransportAnswer answer;
    if (auto sessionId = request.header("mcp-session-id")) {
        auto sessionApi = sessions_.apiOf(*sessionId);
        if (sessionApi && *sessionApi != static_cast<int>(api)) return Reply::refusal(400, true);
        auto transport = sessions_.touch(*sessionId);
        if (!transport) return Reply::refusal(404, true);
        answer = transport->handle(mcpRequest);
        if (HTTPCodec::lowercased(request.method) == "delete" && answer.status() == 200) sessions_.forget(*sessionId);
    } else if (isInitializeRequest(request)) {
        answer = bindProjectSession(mcpRequest, api);
    } else {
        answer = fallback(mcpRequest, api);
    }

    HeaderList headers;
    if (answer.kind == mcp::TransportAnswer::Kind::stream) {
        for (const auto& [name, value] : answer.headers)
            if (HTTPCodec::lowercased(name) != "connection") headers.emplace_back(name, value);
        headers.emplace_back("Connection", "close");
        return Reply{HTTPCodec::responseHead(200, headers), answer.chunks, false};
    }
    headers.assign(answer.headers.begin(), answer.headers.end());
    headers.emplace_back("Content-Length", std::to_string(answer.body.size()));
    headers.emplace_back("Connection", "keep-alive");
    return Reply::keep(HTTPCodec::responseHead(answer.status(), headers) + answer.body);
}

mcp::TransportAnswer ControlHTTPServer::bindProjectSession(const mcp::HttpRequest& request, API api) {
    auto transport = std::make_shared<mcp::StreamableHttpTransport>(
        mcp::StreamableHttpTransport::Options{true, port_.load(), {}});
    auto project = HTTPCodec::decodeProjectHeader(request.header("x-klavora-project"));
    auto server = factory(api)(project);
    transport->connect(server);
    auto answer = transport->handle(request);
    if (auto id = answer.header("mcp-session-id")) {
        sessions_.add(*id, mcp::McpSessionTable::Entry{static_cast<int>(api), {}, server, transport});
    } else {
        transport->disconnect();
    }
    return answer;
}

mcp::TransportAnswer ControlHTTPServer::fallback(const mcp::HttpRequest& request, API api) {
    auto project = HTTPCodec::decodeProjectHeader(request.header("x-klavora-project"));
    std::shared_ptr<mcp::StreamableHttpTransport> transport;
    {
        std::lock_guard lock(fallbackMutex_);
        auto it = fallbacks_.find(api);
        if (it != fallbacks_.end() && it->second.project == project) transport = it->second.transport;
    }
    if (!transport) {
        auto server = factory(api)(project);
        transport = std::make_shared<mcp::StreamableHttpTransport>(
            mcp::StreamableHttpTransport::Options{false, port_.load(), {}});
        transport->connect(server);
        std::lock_guard lock(fallbackMutex_);
        if (auto it = fallbacks_.find(api); it != fallbacks_.end()) it->second.transport->disconnect();
        fallbacks_[api] = Fallback{project, server, transport};
    }
    return transport->handle(request);
}

}  // namespace klavora::editor
