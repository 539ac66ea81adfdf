#include "KlavoraEditor/persistence/package/EarlierEditorNotice.h"

#include "KlavoraEditor/core/foundation/CanonicalJsonWriter.h"
#include "KlavoraEditor/core/foundation/JsonReader.h"

#include <nlohmann/json.hpp>

namespace klavora::editor {

std::string EarlierEditorNotice::encoded() {
    return CanonicalJsonWriter::write(
        nlohmann::json{{"klavoraFormat", klavoraFormat}, {"timelineFile", std::string(timelineFile)}});
}

bool EarlierEditorNotice::isNotice(std::string_view bytes) {
    nlohmann::json value;
    if (!JsonReader::tryRead(bytes, value)) return false;
    if (!value.is_object()) return false;
    auto it = value.find("timelineFile");
    return it != value.end() && it->is_string();
}

}  // namespace klavora::editor
