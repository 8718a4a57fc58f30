/*
 * Recognises the loaded aircraft by its profile and lets that profile's rules overwrite members of
 * the operations sample. Loading parses both texts into one list, the user's first. Each load of
 * the user's aircraft resets the binding and starts Recognising, where match lines are tested,
 * then Binding, where the chosen profile's datarefs are looked up, and ends in Done.
 * StepAircraftProfile carries this on a few lookups at a time, so datarefs registered late are
 * still found. ApplyAircraftProfile uses the rules bound so far. All of it shares one state
 * object, so the profiles must be loaded before an aircraft is recognised.
 */
#include "profiles/profiles.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "telemetry/datarefs.h"
#include "telemetry/format.h"
#include "host/touchdown_watch.h"
#include "xplm.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vantorra {

namespace {

constexpr const char* kFileNames[2] = {kShippedProfilesFile, kUserProfilesFile};
enum : int { kShipped = 0, kUser = 1 };

// Where the host gives it (12.0.0 on): the .acf's path from X-Plane's
// folder, which names the aircraft's file and folder.
constexpr char kRelativePathDataref[] = "sim/aircraft/view/acf_relative_path";
constexpr std::int32_t kRelativePathMax = 1024;

struct LoadedProfile {
    Profile profile;
    int file = kShipped;
};

// A dataref a match line asks for, looked up once per load until found.
struct Probe {
    std::string path;
    bool found = false;
};

enum class Read : std::int8_t { None, Int, Float, Double, IntArray, FloatArray };

struct BoundTerm {
    XPLMDataRef handle = nullptr;
    Read read = Read::None;
};

// Unused: the profile does not name the member. Pending: at least one dataref is still to be
// found. Active: all are, and the rule is applied. Dropped: X-Plane's own reading stays for the
// rest of this load.
enum class RuleState : std::int8_t { Unused, Pending, Active, Dropped };

struct BoundRule {
    RuleState state = RuleState::Unused;
    std::vector<BoundTerm> terms;  // beside the rule's terms
};

struct Identity {
    std::string icao, tailnum, descrip, author, file, folder;
};

enum class Phase : std::int8_t { Idle, Recognising, Binding, Done };

struct Profiles {
    std::vector<LoadedProfile> all;  // the user's first, each shipped one not replaced after
    std::vector<Probe> probes;
    // The load being bound.
    Phase phase = Phase::Idle;
    Identity identity;
    int steps = 0;
    long lookups = 0;
    std::size_t probeCursor = 0, termCursor = 0;
    // Index into all, -1 for none. all must not change while it is set, which holds because
    // Install replaces the whole state.
    int chosen = -1;
    BoundRule rules[kProfileMemberCount];
    std::string quotedName;  // the member's text, written once a load
    // The last load's outcome as logged, and whether a tick has run since:
    // the start and the host's load message right after it are one load to
    // a pilot, and log one line.
    std::string outcome;
    bool tickSinceOutcome = true;
};

Profiles state;

void Log(const std::string& line) {
    const std::string text = "Vantorra: " + line + "\n";
    XPLMDebugString(text.c_str());
}

std::string Where(int file, int line) {
    std::string where = kFileNames[file];
    if (line > 0) where += ":" + std::to_string(line);
    return where;
}

// Drops a line only when it repeats the last outcome with no StepAircraftProfile between; loading
// the same aircraft again later is logged again.
void LogOutcome(const std::string& line) {
    if (line == state.outcome && !state.tickSinceOutcome) return;
    state.outcome = line;
    state.tickSinceOutcome = false;
    Log(line);
}

void LogProblems(int file, const ProfileFile& parsed) {
    for (const ProfileProblem& p : parsed.problems) Log(Where(file, p.line) + ": " + p.reason);
}

// At most the cap and one byte more, so that a larger file is told from
// one of exactly the cap without reading it all.
bool ReadWhole(const std::string& path, std::string& text) {
#if defined(_WIN32)
    const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (n <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], n);
    std::FILE* f = _wfopen(wide.c_str(), L"rb");
#else
    std::FILE* f = std::fopen(path.c_str(), "rb");
#endif
    if (f == nullptr) return false;
    // With the extra byte a file of 262145 bytes or more fills 262145, which ParseProfileFile
    // refuses as too large; one of 262144 passes.
    text.assign(kProfileFileMaxBytes + 1, '\0');
    const std::size_t got = std::fread(&text[0], 1, text.size(), f);
    // fread's short count alone does not tell the end of the file from an error, and ferror must
    // be asked before the file is closed.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    text.resize(got);
    return !failed;
}

// The user's file must be adopted first: a shipped profile is left out when the list already has a
// user's one of the same name. The order also gives the user's profiles the first chance in
// TryRecognise.
void Adopt(int file, ProfileFile&& parsed) {
    for (Profile& p : parsed.profiles) {
        if (file == kUser) {
            state.all.push_back(LoadedProfile{std::move(p), file});
            continue;
        }
        bool replaced = false;
        for (const LoadedProfile& mine : state.all) {
            if (mine.file == kUser && SameProfileName(mine.profile.name, p.name)) replaced = true;
        }
        if (!replaced) state.all.push_back(LoadedProfile{std::move(p), file});
    }
}

// Each dataref the match lines name gets one probe, however many lines
// name it.
void MakeProbes() {
    state.probes.clear();
    for (LoadedProfile& lp : state.all) {
        for (MatchLine& m : lp.profile.matches) {
            for (MatchCondition& c : m.conditions) {
                if (c.key != MatchKey::Dataref) continue;
                c.probe = -1;
                for (std::size_t i = 0; i < state.probes.size(); ++i) {
                    if (state.probes[i].path == c.pattern) c.probe = static_cast<int>(i);
                }
                if (c.probe < 0) {
                    c.probe = static_cast<int>(state.probes.size());
                    state.probes.push_back(Probe{c.pattern, false});
                }
            }
        }
    }
}

// The texts as read, zero bytes and all: a text taken as a C string would
// end at its first zero byte and hide every line after it without a word.
void Install(const std::string_view* shipped, const std::string_view* user, bool shippedMissing) {
    // Starts from nothing, so a binding in progress, which points by index into the old list, ends
    // here and RecogniseAircraft must be called again.
    state = Profiles();
    ProfileFile parsedUser, parsedShipped;
    if (user != nullptr) {
        parsedUser = ParseProfileFile(*user);
        LogProblems(kUser, parsedUser);
    }
    if (shipped != nullptr) {
        parsedShipped = ParseProfileFile(*shipped);
        LogProblems(kShipped, parsedShipped);
    } else if (shippedMissing) {
        Log(Where(kShipped, 0) + ": cannot be read; only the user's profiles apply");
    }
    Adopt(kUser, std::move(parsedUser));
    Adopt(kShipped, std::move(parsedShipped));
    MakeProbes();
}

bool Holds(const MatchCondition& c) {
    const Identity& id = state.identity;
    switch (c.key) {
        case MatchKey::Icao: return MatchesPattern(c.pattern, id.icao);
        case MatchKey::Tailnum: return MatchesPattern(c.pattern, id.tailnum);
        case MatchKey::Descrip: return MatchesPattern(c.pattern, id.descrip);
        case MatchKey::Author: return MatchesPattern(c.pattern, id.author);
        // An empty file or folder means the path did not give one; without the test a pattern of
        // "*" would hold on it. The four texts above have no such test.
        case MatchKey::File: return !id.file.empty() && MatchesPattern(c.pattern, id.file);
        case MatchKey::Folder: return !id.folder.empty() && MatchesPattern(c.pattern, id.folder);
        case MatchKey::Dataref: return c.probe >= 0 && state.probes[static_cast<std::size_t>(c.probe)].found;
    }
    return false;
}

// Whether a line may hold once more datarefs are registered: its texts
// fit and only a dataref not found yet stands in its way.
bool MayYetHold(const MatchLine& m) {
    for (const MatchCondition& c : m.conditions) {
        if (c.key != MatchKey::Dataref && !Holds(c)) return false;
    }
    return true;
}

XPLMDataRef Lookup(const std::string& path) {
    ++state.lookups;
    return XPLMFindDataRef(path.c_str());
}

// The term's read for the types the host declares, or the reason it has none.
std::string ChooseRead(const ProfileTerm& term, XPLMDataRef handle, Read& read) {
    const XPLMDataTypeID types = XPLMGetDataRefTypes(handle);
    if (term.first < 0) {
        if (types & xplmType_Int) read = Read::Int;
        else if (types & xplmType_Float) read = Read::Float;
        else if (types & xplmType_Double) read = Read::Double;
        else if (types & (xplmType_IntArray | xplmType_FloatArray)) return "is an array: give an index";
        else return "is not a number";
        return std::string();
    }
    int size = 0;
    if (types & xplmType_IntArray) {
        read = Read::IntArray;
        size = XPLMGetDatavi(handle, nullptr, 0, 0);
    } else if (types & xplmType_FloatArray) {
        read = Read::FloatArray;
        size = XPLMGetDatavf(handle, nullptr, 0, 0);
    } else if (types & (xplmType_Int | xplmType_Float | xplmType_Double)) {
        return "is not an array: no index";
    } else {
        return "is not a number";
    }
    // first needs no test, as the parser made sure it is not above last. [0-7] on four elements
    // gives "index 7 out of range (4 elements)".
    if (term.last >= size) {
        return "index " + std::to_string(term.last) + " out of range (" + std::to_string(size) + " elements)";
    }
    return std::string();
}

void Choose(int index) {
    state.chosen = index;
    const LoadedProfile& lp = state.all[static_cast<std::size_t>(index)];
    LogOutcome("aircraft profile " + lp.profile.name);
    state.quotedName.clear();
    JsonQuote(lp.profile.name, state.quotedName);
    for (int m = 0; m < kProfileMemberCount; ++m) {
        const ProfileRule& rule = lp.profile.rules[m];
        BoundRule& b = state.rules[m];
        b = BoundRule();
        if (rule.line == 0) continue;
        b.state = RuleState::Pending;
        b.terms.assign(rule.terms.size(), BoundTerm());
    }
    state.termCursor = 0;
    state.phase = Phase::Binding;
}

// The first profile one of whose lines holds, in their order.
void TryRecognise() {
    bool mayYet = false;
    // Only lines that hold now count: a profile earlier in the list that still waits for a dataref
    // does not hold up a later one.
    for (std::size_t i = 0; i < state.all.size(); ++i) {
        for (const MatchLine& m : state.all[i].profile.matches) {
            bool all = true;
            for (const MatchCondition& c : m.conditions) all = all && Holds(c);
            if (all) {
                Choose(static_cast<int>(i));
                return;
            }
            mayYet = mayYet || MayYetHold(m);
        }
    }
    // No line can come to hold by waiting, since the texts are read once per load; an empty list
    // ends here as well, in the first step.
    if (!mayYet) {
        LogOutcome("no aircraft profile matched; X-Plane's own datarefs");
        state.phase = Phase::Done;
    }
}

void RecognitionLookups(int& budget) {
    const std::size_t n = state.probes.size();
    // One round at most, and only a real lookup costs budget. With 5 probes and a budget of 2,
    // three steps look up 0 and 1, 2 and 3, then 4 and, if it is still missing, 0 again. With no
    // probes the loop does not run, so the % by n is not reached.
    for (std::size_t seen = 0; seen < n && budget > 0; ++seen) {
        Probe& p = state.probes[state.probeCursor];
        state.probeCursor = (state.probeCursor + 1) % n;
        if (p.found) continue;
        --budget;
        p.found = Lookup(p.path) != nullptr;
    }
}

void BindingLookups(int& budget) {
    const LoadedProfile& lp = state.all[static_cast<std::size_t>(state.chosen)];
    // Every term of every rule in one round, from where the last step ended.
    std::size_t total = 0;
    for (const ProfileRule& r : lp.profile.rules) total += r.terms.size();
    for (std::size_t seen = 0; seen < total && budget > 0; ++seen) {
        std::size_t k = state.termCursor;
        state.termCursor = (state.termCursor + 1) % total;
        // k counts through the terms of all rules laid end to end. With rules of 2, 0 and 3 terms,
        // k = 3 becomes 1 after the first, stays 1 over the empty second, and names term 1 of the
        // third. k starts below total, so m stays in the array.
        int m = 0;
        while (k >= lp.profile.rules[m].terms.size()) k -= lp.profile.rules[m++].terms.size();
        BoundRule& b = state.rules[m];
        if (b.state != RuleState::Pending || b.terms[k].handle != nullptr) continue;
        const ProfileTerm& term = lp.profile.rules[m].terms[k];
        --budget;
        const XPLMDataRef handle = Lookup(term.path);
        if (handle == nullptr) continue;
        Read read = Read::None;
        const std::string why = ChooseRead(term, handle, read);
        if (!why.empty()) {
            Log(Where(lp.file, lp.profile.rules[m].line) + ": " + term.path + " " + why + "; " +
                kProfileMemberNames[m] + " is X-Plane's");
            // One term that cannot be read drops the whole rule, for without it the rule would
            // mean something else.
            b.state = RuleState::Dropped;
            continue;
        }
        b.terms[k] = BoundTerm{handle, read};
        bool all = true;
        for (const BoundTerm& t : b.terms) all = all && t.handle != nullptr;
        if (all) b.state = RuleState::Active;
    }
}

bool BindingDone() {
    for (const BoundRule& b : state.rules) {
        if (b.state == RuleState::Pending) return false;
    }
    return true;
}

// Called by Step when the steps of a load are used up. Rules already Active stay in force and the
// profile stays chosen; a Pending one is dropped, with the first of its missing datarefs in the
// log.
void EndOfTime() {
    if (state.phase == Phase::Recognising) {
        LogOutcome("no aircraft profile matched; X-Plane's own datarefs");
    } else if (state.phase == Phase::Binding) {
        const LoadedProfile& lp = state.all[static_cast<std::size_t>(state.chosen)];
        for (int m = 0; m < kProfileMemberCount; ++m) {
            BoundRule& b = state.rules[m];
            if (b.state != RuleState::Pending) continue;
            for (std::size_t k = 0; k < b.terms.size(); ++k) {
                if (b.terms[k].handle != nullptr) continue;
                Log(Where(lp.file, lp.profile.rules[m].line) + ": dataref not found: " +
                    lp.profile.rules[m].terms[k].path + "; " + kProfileMemberNames[m] + " is X-Plane's");
                break;
            }
            b.state = RuleState::Dropped;
        }
    }
    state.phase = Phase::Done;
}

void Step() {
    if (state.phase != Phase::Recognising && state.phase != Phase::Binding) return;
    // One budget for both phases: when recognition succeeds, what is left of it goes to binding in
    // the same step.
    int budget = kProfileLookupsPerStep;
    if (state.phase == Phase::Recognising) {
        RecognitionLookups(budget);
        TryRecognise();
    }
    if (state.phase == Phase::Binding) {
        BindingLookups(budget);
        if (BindingDone()) state.phase = Phase::Done;
    }
    // steps runs on from recognition into binding, so an aircraft recognised late has fewer steps
    // left to bind its datarefs.
    if (++state.steps >= kProfileSteps && state.phase != Phase::Done) EndOfTime();
}

void ReadIdentity(Identity& id) {
    const XPLMDataRef* h = datarefTable.handles;
    id.icao = ReadDatarefString(h[kAcfIcao], kDatarefRows[kAcfIcao].count);
    id.tailnum = ReadDatarefString(h[kAcfTailnum], kDatarefRows[kAcfTailnum].count);
    id.descrip = ReadDatarefString(h[kAcfDescrip], kDatarefRows[kAcfDescrip].count);
    id.author = ReadDatarefString(h[kAcfAuthor], kDatarefRows[kAcfAuthor].count);
    const std::string path = ReadDatarefString(XPLMFindDataRef(kRelativePathDataref), kRelativePathMax);
    // "Aircraft/B737-800X/b738.acf", with either slash.
    const std::size_t cut = path.find_last_of("/\\");
    id.file = cut == std::string::npos ? path : path.substr(cut + 1);
    // The example has slashes at 8 and 18, so folder is the 18 - 8 - 1 = 9 bytes from 9,
    // "B737-800X". With a single slash folder is all that stands before it. A slash at 0 has no
    // folder, and cut - 1 would wrap.
    if (cut != std::string::npos && cut > 0) {
        const std::size_t before = path.find_last_of("/\\", cut - 1);
        id.folder = path.substr(before == std::string::npos ? 0 : before + 1,
                                before == std::string::npos ? cut : cut - before - 1);
    } else {
        id.folder.clear();
    }
}

// A flag rule's value: on when any group's terms all hold.
Flag Evaluate(const ProfileRule& rule, const BoundRule& bound) {
    // Terms of one group stand side by side, so a change of number closes a group. For "a and b or
    // c" with b false and c true: group falls at b, is set again at c, and the step after the loop
    // makes any true.
    bool any = false, group = true;
    for (std::size_t i = 0; i < rule.terms.size(); ++i) {
        if (i > 0 && rule.group[i] != rule.group[i - 1]) {
            any = any || group;
            group = true;
        }
        if (!group) continue;
        const ProfileTerm& t = rule.terms[i];
        const BoundTerm& b = bound.terms[i];
        double values[kTermElementsMax];
        int n = 1;
        switch (b.read) {
            case Read::Int: values[0] = XPLMGetDatai(b.handle); break;
            case Read::Float: values[0] = XPLMGetDataf(b.handle); break;
            case Read::Double: values[0] = XPLMGetDatad(b.handle); break;
            case Read::IntArray: {
                int v[kTermElementsMax];
                n = XPLMGetDatavi(b.handle, v, t.first, t.last - t.first + 1);
                // The count comes from whoever owns the dataref, so it is held to what was asked
                // before it runs the loop over v. A count of 0 leaves no element to compare, and
                // the term then fails, even for !=.
                if (n > t.last - t.first + 1) n = t.last - t.first + 1;
                for (int k = 0; k < n; ++k) values[k] = v[k];
                break;
            }
            case Read::FloatArray: {
                float v[kTermElementsMax];
                n = XPLMGetDatavf(b.handle, v, t.first, t.last - t.first + 1);
                if (n > t.last - t.first + 1) n = t.last - t.first + 1;
                for (int k = 0; k < n; ++k) values[k] = v[k];
                break;
            }
            case Read::None: n = 0; break;
        }
        bool holds = false;
        for (int k = 0; k < n && !holds; ++k) {
            const double v = values[k];
            switch (t.op) {
                case Compare::Eq: holds = v == t.value; break;
                case Compare::Ne: holds = v != t.value; break;
                case Compare::Gt: holds = v > t.value; break;
                case Compare::Ge: holds = v >= t.value; break;
                case Compare::Lt: holds = v < t.value; break;
                case Compare::Le: holds = v <= t.value; break;
            }
        }
        group = holds;
    }
    any = any || group;
    return any ? Flag::On : Flag::Off;
}

// The transponder's value as a whole number, or false when it is none.
bool ReadWhole(const BoundTerm& b, const ProfileTerm& t, std::int32_t& out) {
    double v = 0.0;
    switch (b.read) {
        case Read::Int: out = XPLMGetDatai(b.handle); return true;
        case Read::Float: v = XPLMGetDataf(b.handle); break;
        case Read::Double: v = XPLMGetDatad(b.handle); break;
        case Read::IntArray: {
            int i = 0;
            if (XPLMGetDatavi(b.handle, &i, t.first, 1) != 1) return false;
            out = i;
            return true;
        }
        case Read::FloatArray: {
            float f = 0.0f;
            if (XPLMGetDatavf(b.handle, &f, t.first, 1) != 1) return false;
            v = f;
            break;
        }
        case Read::None: return false;
    }
    // Written as a negated test so that a NaN fails too; casting a value out of the range would be
    // undefined.
    if (!(v > -2147483648.0 && v < 2147483648.0)) return false;
    out = static_cast<std::int32_t>(v);
    return static_cast<double>(out) == v;
}

// In the order of ProfileMember. The transponder is no Flag and has no entry; ApplyAircraftProfile
// must deal with it before it indexes here.
Flag OperationsSample::*const kFlagOf[kProfileMemberCount] = {
    &OperationsSample::beacon_light, &OperationsSample::landing_lights, &OperationsSample::nav_lights,
    &OperationsSample::strobe_lights, &OperationsSample::taxi_light, &OperationsSample::autopilot_on,
    &OperationsSample::autothrottle_on, nullptr, &OperationsSample::doors_open,
};

}  // namespace

// A missing user file is silent, a missing shipped one is logged. The two strings need to live
// only until Install returns, since the parsed profiles hold copies.
void LoadAircraftProfiles(const std::string& folder) {
    std::string shipped, user;
    const std::string base = folder.empty() ? std::string() : folder + "/";
    const bool haveShipped = !folder.empty() && ReadWhole(base + kShippedProfilesFile, shipped);
    const bool haveUser = !folder.empty() && ReadWhole(base + kUserProfilesFile, user);
    const std::string_view shippedText(shipped), userText(user);
    Install(haveShipped ? &shippedText : nullptr, haveUser ? &userText : nullptr, !haveShipped);
}

void SetAircraftProfiles(const char* shipped, const char* user) {
    const std::string_view shippedText(shipped != nullptr ? shipped : ""), userText(user != nullptr ? user : "");
    Install(shipped != nullptr ? &shippedText : nullptr, user != nullptr ? &userText : nullptr, false);
}

void ClearAircraftProfiles() { state = Profiles(); }

void RecogniseAircraft() {
    try {
        state.phase = Phase::Idle;
        state.steps = 0;
        state.lookups = 0;
        state.probeCursor = 0;
        state.chosen = -1;
        state.quotedName.clear();
        for (BoundRule& b : state.rules) b = BoundRule();
        // What the previous aircraft registered may be gone, so each dataref is asked for again.
        for (Probe& p : state.probes) p.found = false;
        // With no profile at all (neither file read) the log still says
        // that none matched, as for any aircraft no profile fits.
        ReadIdentity(state.identity);
        state.phase = Phase::Recognising;
        Step();
    } catch (...) {
        // Out of memory: X-Plane's own datarefs, as with no profile.
        state.phase = Phase::Done;
        state.chosen = -1;
    }
}

void OnAircraftProfileMessage(int message, void* param) {
    // The message's parameter is the aircraft's index, and 0 is the user's own; other aircraft
    // loading must not restart the binding.
    if (message == kMessagePlaneLoaded && reinterpret_cast<std::intptr_t>(param) == 0) RecogniseAircraft();
}

void StepAircraftProfile() {
    // Set before Step, so an outcome reached in this tick is logged even if it reads like the
    // last.
    state.tickSinceOutcome = true;
    try {
        Step();
    } catch (...) {
        state.phase = Phase::Done;
    }
}

const char* AircraftProfileName() {
    // Points into state, so it is valid only until the profiles are loaded, set or cleared again.
    return state.chosen < 0 ? nullptr : state.all[static_cast<std::size_t>(state.chosen)].profile.name.c_str();
}

ProfileBindingState AircraftProfileBinding() {
    ProfileBindingState s;
    s.lookups = state.lookups;
    s.steps = state.steps;
    s.done = state.phase == Phase::Done || state.phase == Phase::Idle;
    for (const BoundRule& b : state.rules) s.boundRules += b.state == RuleState::Active ? 1 : 0;
    return s;
}

void ApplyAircraftProfile(OperationsSample& sample) {
    if (state.chosen < 0) return;
    const Profile& p = state.all[static_cast<std::size_t>(state.chosen)].profile;
    // Rules are applied as they become Active, even while others are still unbound. A member
    // without such a rule keeps what the caller put in sample.
    for (int m = 0; m < kProfileMemberCount; ++m) {
        const BoundRule& b = state.rules[m];
        if (b.state != RuleState::Active) continue;
        const ProfileRule& rule = p.rules[m];
        if (m == kProfileTransponder) {
            std::int32_t v = 0;
            // A transponder rule has exactly one term, so index 0 is there. No whole number, or
            // one that no pair lists, leaves the sample's own word; of two pairs with one value
            // the first wins.
            if (!ReadWhole(b.terms[0], rule.terms[0], v)) continue;
            for (const TransponderWord& w : rule.words) {
                if (w.value == v) {
                    sample.transponder_mode = w.word;
                    break;
                }
            }
            continue;
        }
        sample.*kFlagOf[m] = Evaluate(rule, b);
    }
}

// Works on a finished JSON object: {"a":1} loses its brace and becomes
// {"a":1,"aircraft_profile":null}. The comma needs a member before it, so out must not be an empty
// object.
void AppendAircraftProfileMember(std::string& out) {
    if (!out.empty() && out.back() == '}') out.pop_back();
    out.append(",\"aircraft_profile\":");
    if (state.quotedName.empty()) {
        out.append("null", 4);
    } else {
        out.append(state.quotedName);
    }
    out.push_back('}');
}

}  // namespace vantorra
