#pragma once

#include <string>
#include <string_view>

namespace lumedra::service {

// Without blanks, tabs and line breaks at either end.
std::string trimmed(std::string_view text);

}  // namespace lumedra::service
