#pragma once
#include <string_view>

namespace vantorra {

void Broadcast(std::string_view text);

}  // namespace vantorra
