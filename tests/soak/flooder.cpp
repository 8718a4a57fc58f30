// What a hostile local program, a port scanner or a client's runaway
// reconnect loop does to the plugin's port, from a process of its own so
// that its sockets are not counted as the simulator's:
//
//   flooder PORT IDLE HALF HOLD_MS     opens IDLE connections that send
//       nothing and HALF that send half a request, as fast as it can, holds
//       them all until HOLD_MS after its start, then closes them and exits;
//   flooder PORT churn                 opens connections that send nothing
//       without end, keeping the newest 2000, until it is killed;
//   flooder PORT pings|data N HOLD_MS  keeps N WebSocket connections sending
//       empty Pings, or 32 KiB binary frames, as fast as they are taken,
//       reading what comes back, each one reconnecting at once when the
//       plugin ends it, until HOLD_MS after its start.
//
// It writes one line, "opened N", when it is done.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kHalfRequest[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1:49100\r\nUpgrade: websocket\r\nSec-WebSo";

sockaddr_in Address(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A connection under way; the kernel completes it (and retries its SYN when
// the listener's queue is full) while this program goes on.
int Open(const sockaddr_in& a) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

long NowMs() {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
}

// One flooding connection after another until the time is up; how many it opened.
long FloodUntil(const sockaddr_in& a, bool pings, long until) {
    static const char kRequest[] =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    // Masked with 0 0 0 0: the payload bytes stay as they are.
    std::string one = pings ? std::string("\x89\x80\0\0\0\0", 6) : std::string("\x82\xFE\x80\x00\0\0\0\0", 8);
    if (!pings) one += std::string(32768, 'd');
    std::string batch;
    while (batch.size() < 16384) batch += one;
    long opened = 0;
    char buf[65536];
    while (NowMs() < until) {
        const int fd = Open(a);
        if (fd < 0) continue;
        ++opened;
        pollfd p{fd, POLLOUT, 0};
        bool open = poll(&p, 1, 1000) == 1 && send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) > 0;
        std::size_t at = 0;
        while (open && NowMs() < until) {
            const ssize_t n = send(fd, batch.data() + at, batch.size() - at, MSG_NOSIGNAL);
            if (n > 0) at = (at + static_cast<std::size_t>(n)) % batch.size();
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) open = false;
            const ssize_t r = recv(fd, buf, sizeof buf, 0);
            if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) open = false;
            if (open && n <= 0 && r <= 0) {
                pollfd w{fd, POLLIN | POLLOUT, 0};
                poll(&w, 1, 10);
            }
        }
        close(fd);
    }
    return opened;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: flooder PORT IDLE HALF HOLD_MS | flooder PORT churn\n");
        return 2;
    }
    rlimit r{};
    getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
    const sockaddr_in a = Address(std::atoi(argv[1]));
    long opened = 0;

    if (argc == 3) {
        std::deque<int> open;
        for (;;) {
            const int fd = Open(a);
            if (fd < 0) continue;
            ++opened;
            open.push_back(fd);
            if (open.size() > 2000) {
                close(open.front());
                open.pop_front();
            }
        }
    }

    if (std::strcmp(argv[2], "pings") == 0 || std::strcmp(argv[2], "data") == 0) {
        const bool pings = std::strcmp(argv[2], "pings") == 0;
        const long until = NowMs() + std::atol(argv[4]);
        std::vector<std::thread> threads;
        std::vector<long> counts(static_cast<std::size_t>(std::atol(argv[3])), 0);
        for (std::size_t i = 0; i < counts.size(); ++i) {
            threads.emplace_back([&, i] { counts[i] = FloodUntil(a, pings, until); });
        }
        for (std::thread& t : threads) t.join();
        for (long c : counts) opened += c;
        std::printf("opened %ld\n", opened);
        return 0;
    }

    const long idle = std::atol(argv[2]), half = std::atol(argv[3]);
    const long until = NowMs() + std::atol(argv[4]);
    std::vector<int> fds;
    std::vector<pollfd> pending;  // half requests not yet sent
    for (long i = 0; i < idle + half; ++i) {
        const int fd = Open(a);
        if (fd < 0) break;
        ++opened;
        fds.push_back(fd);
        if (i >= idle) pending.push_back({fd, POLLOUT, 0});
    }
    while (NowMs() < until) {
        const long left = until - NowMs();
        if (pending.empty()) {
            poll(nullptr, 0, static_cast<int>(left < 0 ? 0 : left));
            continue;
        }
        if (poll(pending.data(), pending.size(), static_cast<int>(left < 0 ? 0 : left)) <= 0) continue;
        for (std::size_t i = 0; i < pending.size();) {
            if (pending[i].revents == 0) {
                ++i;
                continue;
            }
            // Connected (or refused): half a request, never the rest.
            (void)send(pending[i].fd, kHalfRequest, sizeof kHalfRequest - 1, MSG_NOSIGNAL);
            pending[i] = pending.back();
            pending.pop_back();
        }
    }
    for (int fd : fds) close(fd);
    std::printf("opened %ld\n", opened);
    return 0;
}
