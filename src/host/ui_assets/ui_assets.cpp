#include "src/host/ui_assets/ui_assets.h"

#include "src/host/ui_assets/ui_assets_table.h"

#include <algorithm>
#include <brotli/decode.h>
#include <stdexcept>
#include <vector>

namespace klavora::ui_assets {
namespace {

struct Table {
    std::vector<Entry> entries;
    std::vector<std::string_view> hashes;

    Table() {
        namespace g = generated;
        const char* base = reinterpret_cast<const char*>(g::blob());
        entries.reserve(g::kRecordCount);
        for (unsigned long i = 0; i < g::kRecordCount; ++i) {
            const g::Record& r = g::kRecords[i];
            entries.push_back(Entry{r.key, std::string_view(base + r.offset, r.length), r.size, r.policy});
        }
        for (unsigned long i = 0; i < g::kScriptHashCount; ++i) hashes.emplace_back(g::kScriptHashes[i]);
    }
};

const Table& table() {
    static const Table t;
    return t;
}

}  // namespace

std::span<const Entry> entries() { return table().entries; }

const Entry* find(std::string_view key) {
    const auto& all = table().entries;
    auto it = std::lower_bound(all.begin(), all.end(), key, [](const Entry& e, std::string_view k) { return e.key < k; });
    return it != all.end() && it->key == key ? &*it : nullptr;
}

std::string decompress(const Entry& entry) {
    std::string out(entry.size, '\0');
    std::size_t written = out.size();
    auto result = BrotliDecoderDecompress(entry.compressed.size(), reinterpret_cast<const std::uint8_t*>(entry.compressed.data()),
                                          &written, reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || written != entry.size)
        throw std::runtime_error("embedded file does not decompress: " + std::string(entry.key));
    return out;
}

std::optional<std::string> read(std::string_view key) {
    const Entry* entry = find(key);
    if (!entry) return std::nullopt;
    return decompress(*entry);
}

std::span<const std::string_view> script_hashes() { return table().hashes; }

}  // namespace klavora::ui_assets
