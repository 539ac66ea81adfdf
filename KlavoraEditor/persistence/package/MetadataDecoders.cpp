#include "KlavoraEditor/persistence/package/MetadataDecoders.h"

#include <nlohmann/json.hpp>

#include <mutex>

namespace klavora::editor {
namespace {

std::mutex& decodersMutex() {
    static std::mutex mutex;
    return mutex;
}

MetadataDecoders& installed() {
    static MetadataDecoders decoders;
    return decoders;
}

bool isObject(const nlohmann::json& value) { return value.is_object(); }

}  // namespace

MetadataDecoders MetadataDecoders::current() {
    std::lock_guard lock(decodersMutex());
    MetadataDecoders out = installed();
    if (!out.library) out.library = isObject;
    if (!out.generationLog) out.generationLog = isObject;
    if (!out.shotCatalog) out.shotCatalog = isObject;
    return out;
}

void MetadataDecoders::install(MetadataDecoders decoders) {
    std::lock_guard lock(decodersMutex());
    installed() = std::move(decoders);
}

}  // namespace klavora::editor
