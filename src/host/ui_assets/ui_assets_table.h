#pragma once
// The generated table behind ui_assets.h (written by klavora_ui_embed when the program is built).

#include "src/host/ui_assets/ui_assets.h"

namespace klavora::ui_assets::generated {

struct Record {
    const char* key;
    unsigned long offset;  // into the blob
    unsigned long length;
    unsigned long size;
    const char* policy;
};

extern const Record kRecords[];
extern const unsigned long kRecordCount;
extern const char* const kScriptHashes[];
extern const unsigned long kScriptHashCount;
const unsigned char* blob();

}  // namespace klavora::ui_assets::generated
