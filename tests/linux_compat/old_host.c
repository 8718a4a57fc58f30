/* A host as small as the plugin's imports allow, written in C so that the
 * old system's own compiler builds it there: it loads the plugin file the way
 * the simulator does (dlopen, the five entry points, the flight loop on the
 * main thread), runs one client program while it ticks, and then checks that
 * the stop was clean: XPluginStop returns, the tick is unregistered, no
 * thread the plugin started is left and the port is free again.
 *
 *   old_host PLUGIN_FILE CLIENT_PROGRAM [ARGS...]
 *
 * Exits 0 when the plugin loaded, the client succeeded and the stop was clean;
 * every failure is said on stderr. A few datarefs carry values the client
 * checks in the message; every other one is absent, as on a host that does
 * not publish it. */
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define XPLM_HOST_BUILD
#include "xplm.h"

#define PORT 49100

/* ---- datarefs ---------------------------------------------------------- */

struct Dataref {
    const char* name;
    int types;
    int i;
    double d;
    const char* bytes;
};

/* Types as X-Plane declares them. */
static struct Dataref datarefs[] = {
    {"sim/aircraft/view/acf_ICAO", xplmType_Data, 0, 0.0, "B738"},
    {"sim/flightmodel/position/latitude", xplmType_Double, 0, 47.4621, NULL},
    {"sim/flightmodel/position/longitude", xplmType_Double, 0, 8.5342, NULL},
    {"sim/cockpit/radios/transponder_code", xplmType_Int, 4721, 0.0, NULL},
};
#define DATAREF_COUNT (sizeof datarefs / sizeof datarefs[0])

XPLMDataRef XPLMFindDataRef(const char* name) {
    for (size_t k = 0; k < DATAREF_COUNT; ++k) {
        if (strcmp(datarefs[k].name, name) == 0) return &datarefs[k];
    }
    return NULL;
}

XPLMDataTypeID XPLMGetDataRefTypes(XPLMDataRef ref) {
    return ref ? ((struct Dataref*)ref)->types : xplmType_Unknown;
}

/* A read of a kind the dataref does not declare gives 0, as on the host. */
int XPLMGetDatai(XPLMDataRef ref) {
    const struct Dataref* r = ref;
    return r && (r->types & xplmType_Int) ? r->i : 0;
}

float XPLMGetDataf(XPLMDataRef ref) {
    const struct Dataref* r = ref;
    return r && (r->types & xplmType_Float) ? (float)r->d : 0.0f;
}

double XPLMGetDatad(XPLMDataRef ref) {
    const struct Dataref* r = ref;
    return r && (r->types & xplmType_Double) ? r->d : 0.0;
}

int XPLMGetDatavi(XPLMDataRef ref, int* out, int offset, int max) {
    (void)ref, (void)out, (void)offset, (void)max;
    return 0;
}

int XPLMGetDatavf(XPLMDataRef ref, float* out, int offset, int max) {
    (void)ref, (void)out, (void)offset, (void)max;
    return 0;
}

int XPLMGetDatab(XPLMDataRef ref, void* out, int offset, int max) {
    const struct Dataref* r = ref;
    if (!r || !(r->types & xplmType_Data) || !r->bytes) return 0;
    const int size = (int)strlen(r->bytes) + 1;
    if (out == NULL) return size;
    if (offset < 0 || offset >= size || max <= 0) return 0;
    const int n = size - offset < max ? size - offset : max;
    memcpy(out, r->bytes + offset, (size_t)n);
    return n;
}

/* No simulator folder here: the plugin must carry on without airport files. */
void XPLMGetSystemPath(char* out) {
    if (out) out[0] = '\0';
}

void XPLMEnableFeature(const char* feature, int enable) {
    (void)feature, (void)enable;
}

void XPLMDebugString(const char* text) {
    fputs(text, stderr);
    fflush(stderr);
}

/* ---- flight loop ------------------------------------------------------- */

struct Loop {
    XPLMFlightLoop_f callback;
    void* refcon;
    double due; /* seconds on the monotonic clock; < 0 when not scheduled */
};
static struct Loop loops[8];

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* A positive interval is seconds, a negative one counts frames (taken as
 * 20 ms each here), zero means not called. */
static double Due(double now, float interval) {
    if (interval > 0.0f) return now + interval;
    if (interval < 0.0f) return now + 0.02 * -interval;
    return -1.0;
}

void XPLMRegisterFlightLoopCallback(XPLMFlightLoop_f callback, float interval, void* refcon) {
    for (size_t k = 0; k < sizeof loops / sizeof loops[0]; ++k) {
        if (loops[k].callback == NULL) {
            loops[k].callback = callback;
            loops[k].refcon = refcon;
            loops[k].due = Due(Now(), interval);
            return;
        }
    }
    fputs("host: too many flight loops\n", stderr);
    exit(1);
}

void XPLMUnregisterFlightLoopCallback(XPLMFlightLoop_f callback, void* refcon) {
    for (size_t k = 0; k < sizeof loops / sizeof loops[0]; ++k) {
        if (loops[k].callback == callback && loops[k].refcon == refcon) loops[k].callback = NULL;
    }
}

static int counter;
static double last_tick;

static void RunDueLoops(void) {
    const double now = Now();
    for (size_t k = 0; k < sizeof loops / sizeof loops[0]; ++k) {
        struct Loop* l = &loops[k];
        if (l->callback == NULL || l->due < 0.0 || now < l->due) continue;
        const float next = l->callback((float)(now - last_tick), (float)(now - last_tick), ++counter, l->refcon);
        if (l->callback != NULL) l->due = Due(now, next);
    }
    last_tick = now;
}

/* ---- checks ------------------------------------------------------------ */

static int CountThreads(void) {
    DIR* dir = opendir("/proc/self/task");
    if (dir == NULL) {
        perror("host: /proc/self/task");
        exit(1);
    }
    int n = 0;
    struct dirent* e;
    while ((e = readdir(dir)) != NULL) {
        if (e->d_name[0] != '.') ++n;
    }
    closedir(dir);
    return n;
}

/* Nothing listens on the port, and a new listener can have it. */
static int PortIsFree(void) {
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(PORT);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int s = socket(AF_INET, SOCK_STREAM, 0);
    const int connected = connect(s, (struct sockaddr*)&a, sizeof a) == 0;
    const int refused = !connected && errno == ECONNREFUSED;
    close(s);
    s = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const int bound = bind(s, (struct sockaddr*)&a, sizeof a) == 0 && listen(s, 1) == 0;
    close(s);
    return refused && bound;
}

/* A crash inside the plugin is the likeliest failure on an old system (a
 * call through a reference the old runtime left null): say so plainly. */
static void OnCrash(int signal_number, siginfo_t* info, void* context) {
    (void)context;
    char text[128];
    const int n = snprintf(text, sizeof text, "host: signal %d at address %p, inside the plugin or its runtime\n",
                           signal_number, info->si_addr);
    if (n > 0) write(2, text, (size_t)n);
    _exit(1);
}

#define CHECK(cond, ...)                          \
    do {                                          \
        if (!(cond)) {                            \
            fprintf(stderr, "host: " __VA_ARGS__); \
            fputc('\n', stderr);                  \
            return 1;                             \
        }                                         \
    } while (0)

int main(int argc, char** argv) {
    if (argc < 3) {
        fputs("usage: old_host PLUGIN_FILE CLIENT_PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    struct sigaction crash;
    memset(&crash, 0, sizeof crash);
    crash.sa_sigaction = OnCrash;
    crash.sa_flags = SA_SIGINFO;
    sigaction(SIGSEGV, &crash, NULL);
    sigaction(SIGBUS, &crash, NULL);
    sigaction(SIGILL, &crash, NULL);
    const int threads_before = CountThreads();

    void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    CHECK(plugin != NULL, "the plugin does not load: %s", dlerror());
    int (*start)(char*, char*, char*) = (int (*)(char*, char*, char*))dlsym(plugin, "XPluginStart");
    void (*stop)(void) = (void (*)(void))dlsym(plugin, "XPluginStop");
    int (*enable)(void) = (int (*)(void))dlsym(plugin, "XPluginEnable");
    void (*disable)(void) = (void (*)(void))dlsym(plugin, "XPluginDisable");
    void* receive = dlsym(plugin, "XPluginReceiveMessage");
    CHECK(start && stop && enable && disable && receive, "an entry point is missing");

    char name[256] = "", signature[256] = "", description[256] = "";
    CHECK(start(name, signature, description) == 1, "XPluginStart failed");
    fprintf(stderr, "host: started %s (%s)\n", name, signature);
    CHECK(enable() == 1, "XPluginEnable failed");

    const pid_t client = fork();
    CHECK(client >= 0, "fork: %s", strerror(errno));
    if (client == 0) {
        execv(argv[2], argv + 2);
        perror("host: exec");
        _exit(127);
    }
    last_tick = Now();
    const double give_up = Now() + 30.0;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(client, &status, WNOHANG);
        if (done == client) break;
        if (Now() > give_up) {
            kill(client, SIGKILL);
            waitpid(client, &status, 0);
            CHECK(0, "the client did not finish within 30 s");
        }
        RunDueLoops();
        const struct timespec frame = {0, 10 * 1000 * 1000};
        nanosleep(&frame, NULL);
    }
    CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the client failed (status %d)", status);

    disable();
    stop();
    fputs("host: XPluginStop returned\n", stderr);
    for (size_t k = 0; k < sizeof loops / sizeof loops[0]; ++k) {
        CHECK(loops[k].callback == NULL, "a flight loop is still registered after XPluginStop");
    }
    /* A joined thread leaves /proc/self/task a moment after its joiner
       wakes: give the count up to 2 s to come down. */
    int threads_after = CountThreads();
    for (int i = 0; i < 2000 && threads_after > threads_before; ++i) {
        const struct timespec ms = {0, 1000000};
        nanosleep(&ms, NULL);
        threads_after = CountThreads();
    }
    CHECK(threads_after == threads_before, "%d threads after XPluginStop, %d before XPluginStart",
          threads_after, threads_before);
    CHECK(PortIsFree(), "port %d is still taken after XPluginStop", PORT);
    CHECK(dlclose(plugin) == 0, "dlclose: %s", dlerror());
    fputs("host: clean stop: no thread left, port free\n", stderr);
    return 0;
}
