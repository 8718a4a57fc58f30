// Declarations of the host calls this plugin makes, written from the host SDK's
// published signatures. Only what the plugin uses is declared here: every extra
// declaration is one more symbol the host would have to resolve at load.
#pragma once

#if defined(_WIN32)
#  if defined(XPLM_HOST_BUILD)
#    define XPLM_API __declspec(dllexport)
#  else
#    define XPLM_API __declspec(dllimport)
#  endif
#  define PLUGIN_API __declspec(dllexport)
#else
#  define XPLM_API __attribute__((visibility("default")))
#  define PLUGIN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void* XPLMDataRef;
typedef int XPLMPluginID;
typedef int XPLMDataTypeID;

// Type flags of XPLMGetDataRefTypes; one dataref may declare several.
enum {
    xplmType_Unknown = 0,
    xplmType_Int = 1,
    xplmType_Float = 2,
    xplmType_Double = 4,
    xplmType_FloatArray = 8,
    xplmType_IntArray = 16,
    xplmType_Data = 32
};

typedef float (*XPLMFlightLoop_f)(float inElapsedSinceLastCall,
                                  float inElapsedTimeSinceLastFlightLoop,
                                  int inCounter,
                                  void* inRefcon);

XPLM_API void XPLMDebugString(const char* inString);
XPLM_API void XPLMRegisterFlightLoopCallback(XPLMFlightLoop_f inFlightLoop,
                                             float inInterval,
                                             void* inRefcon);
XPLM_API void XPLMUnregisterFlightLoopCallback(XPLMFlightLoop_f inFlightLoop,
                                               void* inRefcon);

XPLM_API XPLMDataRef XPLMFindDataRef(const char* inDataRefName);
XPLM_API XPLMDataTypeID XPLMGetDataRefTypes(XPLMDataRef inDataRef);
XPLM_API int XPLMGetDatai(XPLMDataRef inDataRef);
XPLM_API float XPLMGetDataf(XPLMDataRef inDataRef);
XPLM_API double XPLMGetDatad(XPLMDataRef inDataRef);
XPLM_API int XPLMGetDatavi(XPLMDataRef inDataRef, int* outValues, int inOffset, int inMax);
XPLM_API int XPLMGetDatavf(XPLMDataRef inDataRef, float* outValues, int inOffset, int inMax);
XPLM_API int XPLMGetDatab(XPLMDataRef inDataRef, void* outValue, int inOffset, int inMaxBytes);

// XPLMUtilities: the X-Plane folder, ending in a directory separator, into a
// buffer of at least 512 bytes. Part of the base API, so every X-Plane has it.
XPLM_API void XPLMGetSystemPath(char* outSystemPath);
// XPLMPlugin, XPLM 2.10 (X-Plane 10 on, so every X-Plane 11 and 12): turns a
// feature such as "XPLM_USE_NATIVE_PATHS" on or off for this plugin only.
XPLM_API void XPLMEnableFeature(const char* inFeature, int inEnable);

// The five entry points the host looks up in the plugin by name.
PLUGIN_API int XPluginStart(char* outName, char* outSig, char* outDesc);
PLUGIN_API void XPluginStop(void);
PLUGIN_API int XPluginEnable(void);
PLUGIN_API void XPluginDisable(void);
PLUGIN_API void XPluginReceiveMessage(XPLMPluginID inFrom, int inMessage, void* inParam);

#ifdef __cplusplus
}
#endif
