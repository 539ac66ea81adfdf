#pragma once
// Named keep-awake claims: the system is kept awake while any claim is set.

#include "src/base/error/error.h"

namespace klavora::power {

// Not built yet: every call refuses rather than answer as if no claim were set.
class KeepAwake {
public:
    bool any_claim() const { throw AppError::other("Keeping the computer awake is not built yet"); }
};

}  // namespace klavora::power
