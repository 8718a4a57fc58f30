// Aircraft profiles in use: the two files read once at start, the user's
// aircraft recognised at start and on each load, and the recognised
// profile's datarefs bound as its add-on registers them. The flight
// operations then take a member from the profile where it names one, and
// from X-Plane's own datarefs where it does not.
//
// An add-on registers its datarefs after its aircraft has loaded, so a
// lookup that finds nothing is tried again on later ticks: at most
// kProfileLookupsPerStep lookups a step, on the kProfileSteps steps after a
// load (the tick's, two a second: 30 s), and never again once found.
//
// Host thread only, like the tick and the messages that call it.
#pragma once
#include <string>

#include "profiles/profile_file.h"
#include "telemetry/operations.h"

namespace vantorra {

constexpr const char kShippedProfilesFile[] = "aircraft-profiles.txt";
constexpr const char kUserProfilesFile[] = "aircraft-profiles-user.txt";
constexpr int kProfileLookupsPerStep = 8;
constexpr int kProfileSteps = 60;

// The folder this plugin was loaded from (the one holding lin_x64/,
// win_x64/ or mac_x64/), as the file system names it (UTF-8 on Windows);
// empty when the system does not say.
std::string PluginFolder();

// Reads both files from folder, the shipped one and the user's beside it,
// and logs each problem once with its file and line. The user's profiles
// come first, and one with a shipped profile's name replaces it. A folder
// without the user's file is no problem; one without the shipped file is.
void LoadAircraftProfiles(const std::string& folder);
// The same from texts, as if read from the two files (null: no such file).
void SetAircraftProfiles(const char* shipped, const char* user);
// Forgets every profile and binding (XPluginStop, and tests).
void ClearAircraftProfiles();

// A new user's aircraft: recognise it and bind its profile, this step and
// the next ones. At start, and on message 102 with parameter 0.
void RecogniseAircraft();
// Message handler: RecogniseAircraft on the user's aircraft loaded.
void OnAircraftProfileMessage(int message, void* param);
// One step of the lookups still due; nothing once all are found or their
// time is over. Called by every tick, whether or not a client listens.
void StepAircraftProfile();

// The profile in use, or nullptr for X-Plane's own datarefs.
const char* AircraftProfileName();
// How many lookups the last load has made so far, and whether it is done
// (every dataref found, or its time over): what the tests hold the bound to.
struct ProfileBindingState {
    long lookups = 0;
    int steps = 0;
    bool done = true;
    int boundRules = 0;  // members the profile now gives
};
ProfileBindingState AircraftProfileBinding();

// Overrides the members the bound profile gives; reads its datarefs, no
// lookup, no allocation.
void ApplyAircraftProfile(OperationsSample& sample);

// "aircraft_profile" in front of message's closing brace: the extended
// stream's last member.
void AppendAircraftProfileMember(std::string& message);

}  // namespace vantorra
