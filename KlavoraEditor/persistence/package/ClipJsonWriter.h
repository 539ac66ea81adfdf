#pragma once
// Writes a clip's JSON object straight into canonical text, the same bytes as the canonical writer
// gives for the clip's JSON value, without building the value first: documents of many clips
// spend most of their encoding time there.

#include "KlavoraEditor/core/model/Clip.h"

#include <string>

namespace klavora::editor {

class ClipJsonWriter {
public:
    // Throws what the clip's JSON value would (EncodingError for a number that is not finite) and
    // JsonEncodingError for text that is not UTF-8; `out` may then hold a partial clip.
    static void append(std::string& out, const Clip& clip);
};

}  // namespace klavora::editor
