// Linked into the server tests of a build that takes the socket layer's macOS
// paths on Linux (VANTORRA_BSD_SOCKETS). On macOS, SO_NOSIGPIPE keeps a send to
// a vanished peer from raising SIGPIPE; Linux has no such option, so these
// processes ignore the signal in its place, and the tests of everything else
// the macOS paths do still run.
#include <csignal>

namespace {

struct IgnoreSigpipe {
    IgnoreSigpipe() { (void)std::signal(SIGPIPE, SIG_IGN); }
};
const IgnoreSigpipe ignoreSigpipe;

}  // namespace
