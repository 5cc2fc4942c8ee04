#pragma once
// The system's error text for an errno value ("No such file or directory").
#include <string>

namespace velto {

// std::error_code(err, generic_category()).message(): the plain strerror text.
std::string system_error_text(int err);

}  // namespace velto
