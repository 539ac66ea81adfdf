#pragma once
// The sequence book lives with the package code, which builds project documents from it.
#include "KlavoraEditor/persistence/package/ProjectSequenceBook.h"
