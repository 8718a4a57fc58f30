#pragma once

namespace vantorra {

bool StartServer();
void StopServer();

}  // namespace vantorra
