#include "platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <winsock2.h>
#  include <windows.h>
#  include <iphlpapi.h>
#  include <io.h>
#  include <vector>
#else
#  include <cerrno>
#  include <csignal>
#  include <dirent.h>
#  include <unistd.h>
#  include <fstream>
#  include <sstream>
#endif

namespace simhost {

namespace {
std::atomic<bool> stopRequested{false};
std::atomic<bool> stopCompleted{false};
}  // namespace

bool StopRequested() {
    return stopRequested.load();
}

void StopCompleted() {
    stopCompleted.store(true);
}

#if defined(_WIN32)

namespace {
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (stopRequested.exchange(true) && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)) {
        ExitProcess(130);  // the second Ctrl-C: the stop hangs
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // Windows ends the process as soon as this returns (and after about
        // 5 s in any case): give the main thread the time to stop the plugin.
        for (int i = 0; i < 45 && !stopCompleted.load(); ++i) Sleep(100);
    }
    return TRUE;
}
}  // namespace

void InstallStopHandlers() {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool IsTerminal(int fd) {
    return _isatty(fd) != 0;
}

std::string ExecutablePath() {
    char buffer[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer) return std::string();
    return std::string(buffer, length);
}

int CountEstablishedConnections(int port) {
    // Looked up at run time so that the program needs no import library for it.
    using GetTableFunction = DWORD(WINAPI*)(PVOID, PDWORD, BOOL, ULONG, TCP_TABLE_CLASS, ULONG);
    static GetTableFunction getTable = [] {
        GetTableFunction f = nullptr;
        if (HMODULE library = LoadLibraryA("iphlpapi.dll")) {
            FARPROC symbol = GetProcAddress(library, "GetExtendedTcpTable");
            static_assert(sizeof f == sizeof symbol, "function pointers differ in size");
            std::memcpy(&f, &symbol, sizeof f);
        }
        return f;
    }();
    if (getTable == nullptr) return -1;
    std::vector<unsigned char> buffer(16384);
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD result = getTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
        if (result == ERROR_INSUFFICIENT_BUFFER) {
            buffer.resize(static_cast<std::size_t>(size) + 4096);
            continue;
        }
        if (result != NO_ERROR) return -1;
        const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
        const DWORD self = GetCurrentProcessId();
        int count = 0;
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_PID& row = table->table[i];
            // The port is in network byte order in the low 16 bits.
            const int local = static_cast<int>(((row.dwLocalPort & 0xFF) << 8) | ((row.dwLocalPort >> 8) & 0xFF));
            // Wine (8.0) reports every owner as 0; Windows gives 0 to no
            // established connection, so 0 is taken as "may be ours".
            const bool ours = row.dwOwningPid == self || row.dwOwningPid == 0;
            if (ours && row.dwState == MIB_TCP_STATE_ESTAB && local == port) ++count;
        }
        return count;
    }
    return -1;
}

long ReadStandardInput(char* buffer, std::size_t size) {
    const int n = _read(0, buffer, static_cast<unsigned>(size));
    return n < 0 ? -1 : n;
}

#else

namespace {
void OnStopSignal(int) {
    stopRequested.store(true);  // lock-free, so safe in a handler
}
}  // namespace

void InstallStopHandlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: the second signal finds the default action and ends the
    // program, for a plugin whose stop hangs.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool IsTerminal(int fd) {
    return isatty(fd) != 0;
}

std::string ExecutablePath() {
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::string();
    return std::string(buffer, static_cast<std::size_t>(length));
}

// Linux only, through /proc: the socket inodes among this process's open
// files, then the rows of the kernel's TCP tables that carry one of them.
int CountEstablishedConnections(int port) {
    std::unordered_set<unsigned long> inodes;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return -1;
    while (const dirent* entry = readdir(fds)) {
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[64];
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        target[length] = '\0';
        unsigned long inode = 0;
        if (std::sscanf(target, "socket:[%lu]", &inode) == 1) inodes.insert(inode);
    }
    closedir(fds);

    int count = 0;
    bool readAny = false;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        if (!in) continue;
        readAny = true;
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
            unsigned long inode = 0;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) {
                continue;
            }
            const std::size_t colon = local.rfind(':');
            if (colon == std::string::npos || state != "01") continue;  // 01: established
            const long localPort = std::strtol(local.c_str() + colon + 1, nullptr, 16);
            if (localPort == port && inodes.count(inode) != 0) ++count;
        }
    }
    return readAny ? count : -1;
}

long ReadStandardInput(char* buffer, std::size_t size) {
    for (;;) {
        // The stop signals may land on the reading thread; they are no reason to stop reading.
        const ssize_t n = read(0, buffer, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return -1;
    }
}

#endif

}  // namespace simhost
