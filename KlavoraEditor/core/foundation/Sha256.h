#pragma once
// SHA-256 over streamed chunks, rendered as 64 lowercase hexadecimal digits.

#include <memory>
#include <string>
#include <string_view>

namespace klavora::editor {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    void update(const void* data, std::size_t size);
    std::string hexDigest();  // finishes the hash

    static std::string hex(std::string_view bytes);
    static bool isHexDigest(std::string_view text);  // 64 characters of 0-9 a-f

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace klavora::editor
