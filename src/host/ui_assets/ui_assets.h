#pragma once
// The web interface's files, built into the program as Brotli streams. Keys are the files' paths
// in the front-end build ("/index.html", "/assets/index-<hash>.js"); lookups are exact and
// case-sensitive.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace klavora::ui_assets {

struct Entry {
    std::string_view key;
    std::string_view compressed;   // one complete Brotli stream
    std::size_t size = 0;          // bytes once decompressed
    std::string_view policy;       // documents: their content-security policy; empty otherwise
};

// Every file, ordered by key.
std::span<const Entry> entries();

// The entry with exactly this key, or null.
const Entry* find(std::string_view key);

// The file's bytes. Throws std::runtime_error when the stored stream does not decompress.
std::string decompress(const Entry& entry);

// The decompressed bytes of `key`, or none when it is no key.
std::optional<std::string> read(std::string_view key);

// "'sha256-<base64>'" of every script file, ascending.
std::span<const std::string_view> script_hashes();

}  // namespace klavora::ui_assets
