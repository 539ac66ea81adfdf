#pragma once
// Which window owns the microphone for dictation, if any.

#include "src/base/error/error.h"

namespace klavora::dictation {

// Not built yet: every call refuses rather than answer as if no window held the microphone.
class DictationLease {
public:
    bool owned() const { throw AppError::other("Dictation is not built yet"); }
};

}  // namespace klavora::dictation
