#include "KlavoraEditor/core/model/TextMotion.h"

#include "KlavoraEditor/core/model/JsonFields.h"

namespace klavora::editor {

TextMotion::TextMotion(const nlohmann::json& object) : fields_(jsonfields::object(object)) {}

void to_json(nlohmann::json& out, const TextMotion& motion) { out = motion.json(); }
void from_json(const nlohmann::json& in, TextMotion& motion) { motion = TextMotion(in); }

} // namespace klavora::editor
