/*
 * Counts this process's threads and descriptors by listing directories under /proc/self, and
 * raises its descriptor limit.
 */
#include "support/process.h"

#include <dirent.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

namespace testkit {

namespace {

int CountEntries(const char* dir) {
    DIR* d = opendir(dir);
    if (d == nullptr) return -1;
    int n = 0;
    while (dirent* e = readdir(d)) {
        // Skips "." and "..", which readdir also returns.
        if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
    return n;
}

}  // namespace

int ThreadCount() { return CountEntries("/proc/self/task"); }

int SettledThreadCount(int expected) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int n = ThreadCount();
    // A count already at or below expected returns without sleeping; after the deadline the last
    // count is returned, still too high.
    while (n > expected && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = ThreadCount();
    }
    return n;
}

int DescriptorCount() {
    const int n = CountEntries("/proc/self/fd");
    // A failure stays -1 rather than becoming -2.
    return n < 0 ? n : n - 1;
}

void RaiseDescriptorLimit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
}

}  // namespace testkit
