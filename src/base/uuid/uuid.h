#pragma once
// Random (version 4) UUIDs from the system's cryptographic random source.

#include <string>

namespace klavora::uuid {

// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx" in lower case. Throws AppError when the system has no
// random source.
std::string v4();
// The same 32 digits without hyphens.
std::string v4_simple();

}  // namespace klavora::uuid
