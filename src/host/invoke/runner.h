#pragma once
// The headless command runner's protocol: one JSON request per input line,
// {"cmd": NAME, "payload": OBJECT, "window": LABEL} ("window" defaults to "main"; "payloadBytes":
// TEXT sends the text as a raw byte body instead of a JSON payload). One JSON line is written per
// answer, {"ok":true,"value":...} or {"ok":false,"error":...}, and per event,
// {"event":NAME,"target":LABEL or null for every window,"payload":...}, and per data-channel message,
// {"channel":ID,"window":LABEL,"data":BASE64}, in the order they happen.
// Requests run one after another: the next line is read once the previous call has answered.

#include "src/host/dispatch/dispatcher.h"

#include <iosfwd>
#include <mutex>
#include <string>

namespace klavora::invoke {

// Writes whole lines from any thread.
class LineWriter final : public dispatch::EventSink {
public:
    explicit LineWriter(std::ostream& out) : out_(out) {}
    void line(const std::string& text);
    void deliver(const std::string& name, const dispatch::EventTarget& target, const std::string& payload_json) override;
    bool deliver_channel(const std::string& window, std::uint64_t id, std::string_view bytes) override;

private:
    std::ostream& out_;
    std::mutex mutex_;
};

// Handles one request line: parses it, dispatches it and waits for its answer, which `writer`
// receives. A malformed request is answered {"ok":false,"error":"invalid request: ..."}.
void run_line(dispatch::Dispatcher& dispatcher, LineWriter& writer, const std::string& line);

// Reads requests until end of input. Returns the process status.
int run(dispatch::Dispatcher& dispatcher, LineWriter& writer, std::istream& in);

}  // namespace klavora::invoke
