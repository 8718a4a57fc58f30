// The simulator stand-in: a host that implements the XPLM calls the way the
// real simulator behaves, plus the controls a test or the demo program needs to
// drive it. The plugin sees only the XPLM calls of hostsdk/xplm.h; everything
// in this header is for whoever plays the simulator.
//
// Like the real host, the stand-in expects every XPLM call and every control
// below on one thread, its main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "xplm.h"

#if defined(_WIN32)
#  if defined(XPLM_HOST_BUILD)
#    define STANDIN_API __declspec(dllexport)
#  else
#    define STANDIN_API __declspec(dllimport)
#  endif
#else
#  define STANDIN_API __attribute__((visibility("default")))
#endif

namespace standin {

// ---- Datarefs -------------------------------------------------------------
// A published dataref has a path, the type flags it declares and one value per
// kind. Reads of a kind it does not declare return 0 and write nothing: the
// real host converts nothing.

// Publishes a dataref (or re-declares its types), all values zero. Returns its handle.
STANDIN_API XPLMDataRef Publish(const std::string& path, XPLMDataTypeID types);
// Removes every dataref and zeroes the read counters. Handles given out before are invalid.
STANDIN_API void ResetDatarefs();

// What X-Plane publishes, version by version, from the simulator's own lists
// (xplane_datarefs.tsv beside this header, built into the library): every
// dataref the plugin reads or may read, with its type in each version.
struct DeclaredDataref {
    std::string path;
    XPLMDataTypeID types = 0;
    std::size_t size = 0;  // elements of an array, bytes of fixed byte data; 0 otherwise or when it varies
};
constexpr const char* kNewestXPlane = "12.1.0";
// The versions of the file, oldest first ("11.00" ... "12.1.0").
STANDIN_API std::vector<std::string> XPlaneVersions();
// The datarefs that version publishes; empty for a version the file lacks.
STANDIN_API std::vector<DeclaredDataref> XPlaneDatarefs(const std::string& version);
// Publishes exactly those, with their types and sizes, all zero but the
// build number (sim/version/xplane_internal_version), which the simulator
// never shows as 0: XPlaneBuildNumber(version). False for a version the file
// lacks (then nothing is published).
STANDIN_API bool PublishXPlaneDatarefs(const std::string& version);
// A plausible build number of the version, as X-Plane numbers its builds
// (10.51b5 is 105105): the version's digits as 4 (11.40 is 1140, 12.0.8 is
// 1208), then 01 for the first release build: 114001, 120801. Below 120000
// for every 11.x, from it on for 12.x; 0 for text that is no version.
STANDIN_API int XPlaneBuildNumber(const std::string& version);
// The newest version's: PublishXPlaneDatarefs(kNewestXPlane).
STANDIN_API void PublishXPlane12Datarefs();
// The file's text, and how it writes a type: "float", "int", "double",
// "float[8]", "int[20]", "byte[40]", "byte[]" (data of varying length).
STANDIN_API const char* XPlaneDatarefsText();
STANDIN_API bool ParseXPlaneType(const std::string& cell, XPLMDataTypeID* types, std::size_t* size);

// Setters return false when no dataref of that path is published; they never change types.
STANDIN_API bool SetInt(const std::string& path, int value);
STANDIN_API bool SetFloat(const std::string& path, float value);
STANDIN_API bool SetDouble(const std::string& path, double value);
STANDIN_API bool SetFloatArray(const std::string& path, const std::vector<float>& values);
STANDIN_API bool SetIntArray(const std::string& path, const std::vector<int>& values);
STANDIN_API bool SetBytes(const std::string& path, const std::string& bytes);
// Sets a value from text, by the dataref's declared kind: "12345", "0.5", "1,0,1"
// for arrays, the raw text for byte data. For command lines and control input.
STANDIN_API bool SetFromText(const std::string& path, const std::string& text);

struct ReadCounts {
    long find = 0, types = 0;
    long i = 0, f = 0, d = 0, vi = 0, vf = 0, b = 0;
    long total() const { return i + f + d + vi + vf + b; }
};
STANDIN_API ReadCounts GetReadCounts();
// The published datarefs read since the last reset, each with its count of
// reads, in path order; a dataref not read is not listed.
STANDIN_API std::vector<std::pair<std::string, long>> ReadsByPath();
// The reads of one published dataref since the last reset; 0 when it is not published.
STANDIN_API long ReadsOf(const std::string& path);
STANDIN_API void ResetReadCounts();

// ---- Log --------------------------------------------------------------------
// Every XPLMDebugString text, in order. When echo is on, each is also written
// to standard output as the simulator's log would show it.
STANDIN_API std::vector<std::string> LogLines();
STANDIN_API void ClearLog();
STANDIN_API void SetLogEcho(bool on);

// ---- Paths and features -------------------------------------------------------
// The folder XPLMGetSystemPath copies out: the simulator's own folder, which
// the host gives with a trailing separator, so one is added when missing.
// Empty (the default) is copied as "". A folder longer than 511 bytes with its
// separator is copied as "" too: the caller's buffer is the SDK's 512 bytes.
STANDIN_API void SetSystemPath(const std::string& folder);
// Every XPLMEnableFeature call since the last ClearFeatureCalls, in order:
// the feature's name and the flag given.
STANDIN_API std::vector<std::pair<std::string, int>> FeatureCalls();
STANDIN_API void ClearFeatureCalls();

// ---- Flight loops -----------------------------------------------------------
// The stand-in keeps its own clock. RunFrame advances it by one frame and calls
// every registered flight loop whose interval has elapsed, with the real host's
// rules: a positive interval is seconds, a negative one frames, 0 pauses the
// callback; the callback's return value is its next interval.
STANDIN_API void RunFrame(double frameSeconds);
STANDIN_API int FlightLoopCount();     // callbacks registered now
STANDIN_API long FlightLoopCalls();    // callbacks made since the last ResetFlightLoops
STANDIN_API float LastFlightLoopReturn();
// The registrations now live, in the order they were made (a plugin with two
// callbacks is told apart by their intervals): the interval the next call
// waits for, the calls made and the last one's return value.
struct FlightLoopInfo {
    float interval;
    long calls;
    float lastReturn;
};
STANDIN_API std::vector<FlightLoopInfo> FlightLoops();
STANDIN_API void ResetFlightLoops();   // forgets registrations and counters

// ---- Plugins ----------------------------------------------------------------
// Loads a plugin file the way the simulator does: opens the library, resolves
// the five entry points by name. The XPLM calls it imports resolve to this
// library.
struct Plugin {
    void* library = nullptr;
    int (*start)(char*, char*, char*) = nullptr;
    void (*stop)() = nullptr;
    int (*enable)() = nullptr;
    void (*disable)() = nullptr;
    void (*receiveMessage)(XPLMPluginID, int, void*) = nullptr;
    char name[256] = {};
    char signature[256] = {};
    char description[256] = {};
};
// Opens the file and looks up the entry points; false with *error set when either fails.
STANDIN_API bool LoadPlugin(const std::string& path, Plugin* plugin, std::string* error);
// Closes the library. The caller has called stop first, as the simulator does.
STANDIN_API void UnloadPlugin(Plugin* plugin);

}  // namespace standin
