#pragma once
#include <cstddef>

namespace vantorra {

std::size_t CountClients();

}  // namespace vantorra
