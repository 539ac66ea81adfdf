#include "src/host/dispatch/events.h"

#include "src/base/error/error.h"

#include <fmt/format.h>
#include <openssl/evp.h>

namespace klavora::dispatch {

bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
                  c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

void emit(EventSink& sink, std::string_view name, const EventTarget& target, const std::string& payload_json) {
    if (!valid_event_name(name))
        throw AppError::other(
            fmt::format("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`: {}", name));
    sink.deliver(std::string(name), target, payload_json);
}

std::string base64_encode(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace klavora::dispatch
