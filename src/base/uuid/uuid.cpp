#include "src/base/uuid/uuid.h"

#include "src/base/error/error.h"
#include "src/base/text/text.h"

#include <openssl/rand.h>

#include <array>

namespace klavora::uuid {

std::string v4_simple() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw AppError::other("random id: the system's random source is unavailable");
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return text::hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string v4() {
    std::string digits = v4_simple();
    for (const std::size_t at : {20, 16, 12, 8}) digits.insert(at, 1, '-');
    return digits;
}

}  // namespace klavora::uuid
