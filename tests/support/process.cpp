#include "support/process.h"

#include <dirent.h>
#include <sys/resource.h>

namespace testkit {

namespace {

int CountEntries(const char* dir) {
    DIR* d = opendir(dir);
    if (d == nullptr) return -1;
    int n = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
    return n;
}

}  // namespace

int ThreadCount() { return CountEntries("/proc/self/task"); }

int DescriptorCount() {
    const int n = CountEntries("/proc/self/fd");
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
