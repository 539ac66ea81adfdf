#pragma once
// How the package store tells a usable metadata member from an undecodable one. The owners of the
// library, the generation log and the shot notes install their strict decoders; until then a
// member is usable when it is a JSON object.

#include <nlohmann/json_fwd.hpp>

#include <functional>

namespace klavora::editor {

struct MetadataDecoders {
    using Check = std::function<bool(const nlohmann::json&)>;
    Check library;        // decodes as the media library and passes its consistency test
    Check generationLog;  // decodes as the generation log
    Check shotCatalog;    // decodes and validates as the shot notes

    static MetadataDecoders current();
    static void install(MetadataDecoders decoders);  // empty checks fall back to "is an object"
};

}  // namespace klavora::editor
