#pragma once
// Remote addresses as they are stored and shown: never with the secret a user put in them.

#include <string>
#include <string_view>

namespace klavora::git_names {

// `url` without its user-info part ("https://user:TOKEN@host/x" -> "https://host/x"). An ssh address
// keeps its user name, which is not a secret, and loses only a password. Other texts are unchanged.
std::string without_credentials(std::string_view url);

}  // namespace klavora::git_names
