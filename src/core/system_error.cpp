/*
 * Looks up the message of an errno value in the standard generic category.
 */
#include "core/system_error.hpp"

#include <system_error>

namespace velto {

std::string system_error_text(int err) { return std::error_code(err, std::generic_category()).message(); }

}  // namespace velto
