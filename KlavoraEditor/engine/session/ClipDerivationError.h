#pragma once
// The session's media operations refuse with the clip derivation error of the model.

#include "KlavoraEditor/core/model/ClipDerivationError.h"
