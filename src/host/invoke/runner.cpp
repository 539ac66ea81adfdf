#include "src/host/invoke/runner.h"

#include <future>
#include <istream>
#include <ostream>

namespace klavora::invoke {
namespace {

using dispatch::Json;

std::string answer_line(bool ok, const std::string& json) {
    return ok ? R"({"ok":true,"value":)" + json + "}" : R"({"ok":false,"error":)" + json + "}";
}

std::string invalid_request(const std::string& why) {
    return answer_line(false, Json("invalid request: " + why).dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

void LineWriter::line(const std::string& text) {
    std::lock_guard lock(mutex_);
    out_ << text << '\n';
    out_.flush();
}

void LineWriter::deliver(const std::string& name, const dispatch::EventTarget& target,
                         const std::string& payload_json) {
    Json target_json = target.kind == dispatch::EventTarget::Kind::All ? Json() : Json(target.label);
    line(R"({"event":)" + Json(name).dump() + R"(,"target":)" + target_json.dump() + R"(,"payload":)" +
         payload_json + "}");
}

bool LineWriter::deliver_channel(const std::string& window, std::uint64_t id, std::string_view bytes) {
    line(R"({"channel":)" + std::to_string(id) + R"(,"window":)" + Json(window).dump() + R"(,"data":")" +
         dispatch::base64_encode(bytes) + "\"}");
    return true;
}

void run_line(dispatch::Dispatcher& dispatcher, LineWriter& writer, const std::string& line) {
    Json request;
    try {
        request = dispatch::parse_request(line);
    } catch (const dispatch::RequestError& e) {
        writer.line(invalid_request(e.what()));
        return;
    }
    if (!request.is_object()) return writer.line(invalid_request("a request is a JSON object"));
    auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string())
        return writer.line(invalid_request("\"cmd\" must be a string"));

    dispatch::InvokeMessage message;
    message.command = cmd->get<std::string>();
    if (auto w = request.find("window"); w != request.end() && !w->is_null()) {
        if (!w->is_string()) return writer.line(invalid_request("\"window\" must be a string"));
        message.window = w->get<std::string>();
    }
    if (auto bytes = request.find("payloadBytes"); bytes != request.end()) {
        if (!bytes->is_string()) return writer.line(invalid_request("\"payloadBytes\" must be a string"));
        message.payload = dispatch::Payload::bytes(bytes->get<std::string>());
    } else if (auto payload = request.find("payload"); payload != request.end()) {
        message.payload = dispatch::Payload(std::move(*payload));
    }

    std::promise<void> done;
    auto answered = done.get_future();
    message.responder = dispatch::Responder([&writer, &done](bool ok, std::string json) {
        writer.line(answer_line(ok, json));
        done.set_value();
    });
    dispatcher.handle(std::move(message));
    answered.wait();
}

int run(dispatch::Dispatcher& dispatcher, LineWriter& writer, std::istream& in) {
    std::string line;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        // A line that fails in any way is answered; the lines after it still are.
        try {
            run_line(dispatcher, writer, line);
        } catch (const std::exception& e) {
            writer.line(invalid_request(e.what()));
        }
    }
    return 0;
}

}  // namespace klavora::invoke
