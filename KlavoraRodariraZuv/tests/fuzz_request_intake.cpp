// libFuzzer target of the request line intake: whatever the bytes, parsing must neither crash nor
// accept a line the protocol drops, and an accepted line always carries string "id" and "op".

#include "KlavoraRodariraZuv/protocol/LineProtocol.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto request = rodarira::protocol::parseRequestLine(bytes);
    if (request) {
        if (size > rodarira::protocol::kMaxLineBytes) std::abort();
        if (request->op != "presentation" && size > rodarira::protocol::kMaxOrdinaryLineBytes) std::abort();
        if (!request->args.is_object()) std::abort();
        auto reply = rodarira::protocol::replyLine(request->id, &request->args, nullptr);
        if (reply && reply->find('\n') != std::string::npos) std::abort();
    }
    return 0;
}
