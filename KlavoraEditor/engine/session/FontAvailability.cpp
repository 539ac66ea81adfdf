#include "KlavoraEditor/engine/session/FontAvailability.h"

#include <fontconfig/fontconfig.h>

#include <mutex>

namespace klavora::editor {

namespace {

bool anyFontWith(const char* object, const std::string& name) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    FcPatternAddString(pattern, object, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    const bool found = fonts && fonts->nfont > 0;
    if (fonts) FcFontSetDestroy(fonts);
    if (objects) FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

} // namespace

bool FontAvailability::isInstalled(const std::string& fontName) {
    if (fontName.empty()) return false;
    static std::once_flag initialised;
    std::call_once(initialised, [] { FcInit(); });
    return anyFontWith(FC_POSTSCRIPT_NAME, fontName) || anyFontWith(FC_FAMILY, fontName) ||
           anyFontWith(FC_FULLNAME, fontName);
}

} // namespace klavora::editor
