#pragma once
// The project document value of a sequence book, as a save or checkpoint writes it.

#include "KlavoraEditor/persistence/package/ProjectFormat.h"
#include "KlavoraEditor/persistence/package/ProjectSequenceBook.h"

#include <map>
#include <string>

namespace klavora::editor {

// Format number 4 (the caller sets its own). Every "grade.lut" effect whose "path" is a key of
// `packagedLUTRelativeByLocalPath` gets the mapped package-relative path; view states are kept
// only for timelines that exist. Does not fail.
ProjectFormat makeProjectFormat(ProjectSequenceBook sequenceBook,
                                const std::map<std::string, std::string>& packagedLUTRelativeByLocalPath);

}  // namespace klavora::editor
