// The aircraft profiles' text: how to recognise an add-on aircraft and which
// of its own datarefs give the flight-operations members it drives itself.
// A pilot reads and mends the file, so the format is one line per thing:
//
//   [Zibo 737-800]                              a profile, by its name
//   match icao=B738 tailnum=ZB738               one way to know it: all hold
//   taxi_light = laminar/B738/x/taxi_pos > 0    a member's rule
//   doors_open = laminar/B738/doors/status[0-7] != 2
//   transponder_mode = laminar/B738/knob/transponder_pos 0=test 1=standby 3=alt
//
// '#' begins a comment. The parser is pure: no host call, no file, bounded
// work per byte, and a line it cannot take is reported and left out, never
// the file.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantorra {

// What reading a profile file may cost, whatever it holds.
constexpr std::size_t kProfileFileMaxBytes = 256 * 1024;
constexpr std::size_t kProfileLineMaxBytes = 512;
constexpr std::size_t kProfilesPerFileMax = 64;
constexpr std::size_t kProfileNameMaxBytes = 64;
constexpr std::size_t kMatchLinesMax = 8;
constexpr std::size_t kConditionsMax = 8;
constexpr std::size_t kTermsMax = 8;
constexpr std::size_t kWordsMax = 16;
// Elements one term reads at most, and the highest index it may name.
constexpr int kTermElementsMax = 32;
constexpr int kTermIndexMax = 1023;
// Problems kept per file; past them one more says how many were left out.
constexpr std::size_t kProblemsMax = 32;

// The flight-operations members a profile may take over, in their order on
// the stream.
enum ProfileMember : int {
    kProfileBeacon, kProfileLanding, kProfileNav, kProfileStrobe, kProfileTaxi,
    kProfileAutopilot, kProfileAutothrottle, kProfileTransponder, kProfileDoors,
    kProfileMemberCount
};
extern const char* const kProfileMemberNames[kProfileMemberCount];

// The aircraft's texts a match line can test, and the presence of a dataref.
enum class MatchKey : std::uint8_t { Icao, Tailnum, Descrip, Author, File, Folder, Dataref };

struct MatchCondition {
    MatchKey key = MatchKey::Icao;
    // A text key's pattern ('*' any run, '|' between alternatives, letters
    // of either case), or the dataref's path.
    std::string pattern;
    int probe = -1;  // the binder's: which of its lookups answers a dataref
};

struct MatchLine {
    int line = 0;
    std::vector<MatchCondition> conditions;  // all must hold
};

enum class Compare : std::uint8_t { Eq, Ne, Gt, Ge, Lt, Le };

// One dataref's test: a scalar (first < 0) or the elements first..last of
// an array, true when any of them compares so with value.
struct ProfileTerm {
    std::string path;
    int first = -1, last = -1;
    Compare op = Compare::Ne;
    double value = 0.0;
};

struct TransponderWord {
    std::int32_t value = 0;
    const char* word = nullptr;  // one of the member's fixed words
};

struct ProfileRule {
    int line = 0;  // 0: the profile does not name this member
    // A flag member is on when any group holds; a group holds when all its
    // terms do. group[i] is terms[i]'s group, rising from 0.
    std::vector<ProfileTerm> terms;
    std::vector<std::uint8_t> group;
    // The transponder: its one term's value looked up here (the term's
    // comparison unused); a value not listed keeps X-Plane's reading.
    std::vector<TransponderWord> words;
};

struct Profile {
    std::string name;
    int line = 0;
    std::vector<MatchLine> matches;  // any may hold
    ProfileRule rules[kProfileMemberCount];
};

struct ProfileProblem {
    int line = 0;  // 0: the file as a whole
    std::string reason;
};

struct ProfileFile {
    std::vector<Profile> profiles;
    std::vector<ProfileProblem> problems;
};

// Every profile the text holds that has a match line, in file order; each
// line or profile it leaves out is a problem with its reason.
ProfileFile ParseProfileFile(std::string_view text);

// Whether text fits pattern: '*' matches any run of bytes, '|' separates
// alternatives, ASCII letters match either case. Work is bounded by the
// product of the two lengths.
bool MatchesPattern(std::string_view pattern, std::string_view text);

// The words transponder_mode takes, as the stream writes them.
const char* TransponderWordOf(std::string_view word);

// Names compare without regard to ASCII case.
bool SameProfileName(std::string_view a, std::string_view b);

}  // namespace vantorra
