// libFuzzer target for the control server's request reader: framing, parsing, header splitting
// and the project header must never crash and must agree with each other.
#include "KlavoraEditor/server/http/HTTPCodec.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace klavora::editor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto verdict = HTTPCodec::frameRequest(bytes);
    if (verdict == FrameVerdict::complete) {
        auto parsed = HTTPCodec::parseRequest(bytes);
        if (parsed && parsed->path.find('?') != std::string::npos) std::abort();
    }
    auto terminator = bytes.find(HTTPCodec::kHeadTerminator);
    (void)HTTPCodec::headerLines(bytes.substr(0, terminator));
    (void)HTTPCodec::decodeProjectHeader(std::string(bytes.substr(0, 20000)));
    auto half = bytes.size() / 2;
    bool equal = HTTPCodec::constantTimeEqual(bytes.substr(0, half), bytes.substr(half));
    if (equal != (bytes.substr(0, half) == bytes.substr(half))) std::abort();
    return 0;
}
