// The simulator's side of the soak: the real plugin file loaded by the
// stand-in, ticked from this thread as the host's main thread would, with the
// transponder dataref set to a fresh number before every tick so that each
// message can be told apart.
#pragma once

#include <cstdint>
#include <string>

#include "client.h"
#include "standin.h"

namespace soak {

constexpr std::uint16_t kPluginPort = 49100;

class Host {
public:
    // Publishes X-Plane 12's datarefs and loads the plugin; error() says why not.
    Host();
    ~Host();
    const std::string& error() const { return error_; }
    bool Start();  // XPluginStart returned 1
    void Stop();
    void Unload();
    bool Reload();
    // One frame of the host; true when it called the plugin's tick, which
    // then sent (to whoever was registered) the message numbered Next()-1.
    bool Frame();
    long Next() const { return next_; }
    long ticks() const { return ticks_; }

private:
    standin::Plugin plugin_;
    bool loaded_ = false;
    bool started_ = false;
    long next_ = 1000;
    long ticks_ = 0;
    std::string error_;
};

}  // namespace soak
