// The profile file's parser, pure: the shipped file as it is, each kind of
// broken line reported with its line and reason while the rest is kept, the
// bounds on size, and the patterns a match line tests.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "profiles/profile_file.h"

namespace {

using vantorra::kProfileMemberCount;
using vantorra::ParseProfileFile;
using vantorra::ProfileFile;

// Returns the file's bytes unchanged: binary mode keeps line ends as they are, so lengths and line
// numbers are those of the file itself. A path that cannot be opened gives an empty string, not an
// error; the callers notice it when their first assertion on the content fails.
std::string Read(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Shipped() { return Read(SHIPPED_PROFILES); }

// A rule whose line is 0 was not given in the file, so a non-zero line is the test for a member
// being present. The names come out in the order of kProfileMemberNames, whatever the order in the
// file, and the expected lists must be written in that order too.
std::vector<std::string> Named(const vantorra::Profile& p) {
    std::vector<std::string> names;
    for (int m = 0; m < kProfileMemberCount; ++m) {
        if (p.rules[m].line != 0) names.push_back(vantorra::kProfileMemberNames[m]);
    }
    return names;
}

// The shipped file parses without a problem, holds every aircraft the facts
// cover, and names only the members the facts give values for.
TEST(ProfileFile, TheShippedFileHoldsEachAircraftWithTheMembersItsFactsGive) {
    const ProfileFile f = ParseProfileFile(Shipped());
    // Each problem is its own non-fatal failure, so one run lists all of them with line and
    // reason.
    for (const auto& p : f.problems) ADD_FAILURE() << p.line << ": " << p.reason;
    const std::vector<std::string> toliss = {"beacon_light", "landing_lights", "nav_lights", "strobe_lights",
                                             "taxi_light", "autopilot_on", "autothrottle_on", "transponder_mode",
                                             "doors_open"};
    const std::vector<std::string> ff = {"beacon_light", "nav_lights", "strobe_lights"};
    // Rows stand in the order of the profiles in the shipped file, since they are compared by
    // index. An empty member list means the profile only gives the aircraft its name and changes
    // no member.
    const struct {
        const char* name;
        std::vector<std::string> members;
    } want[] = {
        {"Zibo 737-800", {"landing_lights", "nav_lights", "strobe_lights", "taxi_light", "autopilot_on",
                          "autothrottle_on", "transponder_mode", "doors_open"}},
        {"ToLiss A319", toliss}, {"ToLiss A320neo", toliss}, {"ToLiss A321", toliss},
        {"ToLiss A330-900", toliss}, {"ToLiss A340-600", toliss},
        {"FlightFactor 757", ff}, {"FlightFactor 767", ff}, {"FlightFactor A350", {}}, {"IXEG 737-300", {}},
        {"Rotate MD-11", {"beacon_light", "landing_lights", "strobe_lights", "taxi_light", "autopilot_on"}},
        {"Rotate MD-80", {}}, {"Felis 747-200", {"landing_lights", "autopilot_on"}}, {"SSG 747-8", {}},
    };
    // Fatal on purpose of the loop below: with more profiles than rows, want[i] would run past the
    // end of the table.
    ASSERT_EQ(f.profiles.size(), sizeof want / sizeof want[0]);
    for (std::size_t i = 0; i < f.profiles.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(f.profiles[i].name, want[i].name);
        EXPECT_EQ(Named(f.profiles[i]), want[i].members);
        EXPECT_FALSE(f.profiles[i].matches.empty());
    }
    // The Zibo's transponder knob by its six positions.
    const vantorra::ProfileRule& xpdr = f.profiles[0].rules[vantorra::kProfileTransponder];
    // The size is asserted before the loop indexes six entries. The words are expected in
    // ascending order of value, so entry v holds value v: 0 is test, 5 is ta_ra.
    ASSERT_EQ(xpdr.words.size(), 6u);
    EXPECT_EQ(xpdr.terms[0].path, "laminar/B738/knob/transponder_pos");
    const char* words[] = {"test", "standby", "on", "alt", "ta_only", "ta_ra"};
    for (int v = 0; v < 6; ++v) {
        EXPECT_EQ(xpdr.words[static_cast<std::size_t>(v)].value, v);
        EXPECT_STREQ(xpdr.words[static_cast<std::size_t>(v)].word, words[v]);
    }
}

// The pilots' page's example of a user file is one the plugin takes whole.
TEST(ProfileFile, ThePilotsPagesExampleParsesWithoutAProblem) {
    const std::string page = Read(PILOTS_PAGE);
    // The line feeds on both sides make this match the heading as a whole line, not the same words
    // within a paragraph or a deeper heading. Renaming the heading on the page breaks this test.
    const std::size_t section = page.find("\n## Aircraft profiles\n");
    ASSERT_NE(section, std::string::npos);
    const std::size_t open = page.find("```text\n", section);
    ASSERT_NE(open, std::string::npos);
    // 8 is the length of the opening fence with its line feed (three backticks, four letters, one
    // line feed), so the example starts at the first byte of its first line. The text then runs up
    // to the next three backticks.
    const std::size_t start = open + 8;
    const std::string example = page.substr(start, page.find("```", start) - start);
    const ProfileFile f = ParseProfileFile(example);
    for (const auto& p : f.problems) ADD_FAILURE() << p.line << ": " << p.reason;
    ASSERT_EQ(f.profiles.size(), 2u);
    EXPECT_EQ(f.profiles[0].name, "Zibo 737-800");
    EXPECT_EQ(Named(f.profiles[0]), (std::vector<std::string>{"taxi_light", "autopilot_on"}));
    EXPECT_EQ(f.profiles[1].matches.size(), 2u);
    EXPECT_EQ(Named(f.profiles[1]), (std::vector<std::string>{"strobe_lights", "transponder_mode"}));
}

// A rule's terms, indexes and groups as written: "and" binds before "or".
TEST(ProfileFile, ARuleKeepsItsIndexesComparisonsAndGroups) {
    const ProfileFile f = ParseProfileFile(
        "[A]\n"
        "match icao=A319|A20N dataref=AirbusFBW/OHPLightSwitches descrip=\"Airbus # A319\"  # a comment\n"
        "strobe_lights = x/s[7] == 2 or x/s[7] == 1 and x/g <= 0.5 or x/t[0-3]\n");
    // The streamed reason is evaluated only when the assertion fails, that is when there is at
    // least one problem, so problems[0] is not read from an empty list.
    ASSERT_TRUE(f.problems.empty()) << f.problems[0].reason;
    ASSERT_EQ(f.profiles.size(), 1u);
    const auto& m = f.profiles[0].matches.at(0);
    ASSERT_EQ(m.conditions.size(), 3u);
    EXPECT_EQ(m.conditions[0].pattern, "A319|A20N");
    EXPECT_EQ(m.conditions[1].key, vantorra::MatchKey::Dataref);
    // Within quotes the # belongs to the pattern and the quotes themselves are dropped; the #
    // after the closing quote starts a comment, which leaves three conditions and no problem.
    EXPECT_EQ(m.conditions[2].pattern, "Airbus # A319");
    const vantorra::ProfileRule& r = f.profiles[0].rules[vantorra::kProfileStrobe];
    ASSERT_EQ(r.terms.size(), 4u);
    // One group number per term, raised at each "or": the first x/s[7] is group 0, the two terms
    // joined by "and" share group 1, and x/t is group 2. Terms of one group must all hold; one
    // group that holds is enough.
    EXPECT_EQ(r.group, (std::vector<std::uint8_t>{0, 1, 1, 2}));
    EXPECT_EQ(r.terms[0].first, 7);
    EXPECT_EQ(r.terms[0].op, vantorra::Compare::Eq);
    EXPECT_EQ(r.terms[0].value, 2.0);
    // x/g is written without an index, which is kept as -1, so that it stays distinct from an
    // explicit [0].
    EXPECT_EQ(r.terms[2].first, -1);
    EXPECT_EQ(r.terms[2].op, vantorra::Compare::Le);
    EXPECT_EQ(r.terms[2].value, 0.5);
    EXPECT_EQ(r.terms[3].first, 0);
    EXPECT_EQ(r.terms[3].last, 3);
    EXPECT_EQ(r.terms[3].op, vantorra::Compare::Ne);  // a bare dataref: not 0
    EXPECT_EQ(r.terms[3].value, 0.0);
}

// Each broken line is one problem naming its line and why, and only that
// line (or that profile) is lost: the profile after it is whole.
TEST(ProfileFile, EachBrokenLineIsReportedWithItsLineAndTheRestIsKept) {
    // Reasons are compared as whole strings, so rewording a message in the parser means changing
    // it here as well. The last row contains a line feed and therefore puts two lines into the
    // file.
    const struct {
        const char* line;
        const char* reason;
    } cases[] = {
        {"foo = x/y", "unknown member 'foo'"},
        {"taxi_light x/y", "expected \"match\" or \"member = rule\""},
        {"match color=red", "unknown match key (icao, tailnum, descrip, author, file, folder or dataref)"},
        {"match icao", "a condition is written key=pattern"},
        {"match", "a match line names at least one of icao, tailnum, descrip, author, file, folder, dataref"},
        {"match icao=", "an empty pattern"},
        {"match descrip=\"Boeing", "an unclosed quote"},
        {"taxi_light = x/y[3", "taxi_light: an index is written [3] or [0-7]"},
        {"taxi_light = x/y[a]", "taxi_light: an index is written [3] or [0-7]"},
        {"taxi_light = x/y[5-2]", "taxi_light: an index range runs from low to high"},
        {"taxi_light = x/y[0-40]", "taxi_light: more than 32 elements in one range"},
        {"taxi_light = x/y[2000]", "taxi_light: index above 1023"},
        {"taxi_light = x/y ~ 2", "taxi_light: a comparison is one of == != > >= < <="},
        {"taxi_light = x/y == two", "taxi_light: not a number"},
        {"taxi_light = x/y ==", "taxi_light: a number is missing after the comparison"},
        {"taxi_light = x/y == 1 nor x/z", "taxi_light: expected \"and\" or \"or\""},
        {"taxi_light = x/y or", "taxi_light: a dataref is missing"},
        {"taxi_light =", "taxi_light: a dataref is missing"},
        {"taxi_light = a or b or c or d or e or f or g or h or i", "taxi_light: more than 8 datarefs in one rule"},
        {"transponder_mode = x/k 0=off 1=mode_c", "transponder_mode: a transponder word is off, standby, on, alt, "
                                                  "test, ground, ta_only or ta_ra"},
        {"transponder_mode = x/k[0-1] 0=off", "transponder_mode: the transponder reads one element, not a range"},
        {"transponder_mode = x/k", "transponder_mode: no value=word given"},
        {"transponder_mode = x/k 0.5=off", "transponder_mode: a transponder value is a whole number"},
        {"transponder_mode = x/k off", "transponder_mode: expected value=word"},
        {"beacon_light = x/b\nbeacon_light = x/c", "member 'beacon_light' given twice; the first kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string text = std::string("[First]\nmatch icao=B738\n") + c.line +
                                 "\nnav_lights = x/n\n[Second]\nmatch icao=A319\ntaxi_light = x/t\n";
        const ProfileFile f = ParseProfileFile(text);
        ASSERT_EQ(f.problems.size(), 1u);
        const bool twice = std::string(c.line).find('\n') != std::string::npos;
        EXPECT_EQ(f.problems[0].line, twice ? 4 : 3);
        EXPECT_EQ(f.problems[0].reason, c.reason);
        ASSERT_EQ(f.profiles.size(), 2u);
        // The rule right after the broken line keeps its own line number, which shows that the
        // parser went on within the same profile.
        EXPECT_EQ(f.profiles[0].rules[vantorra::kProfileNav].line, twice ? 5 : 4);
        EXPECT_EQ(f.profiles[1].name, "Second");
        EXPECT_NE(f.profiles[1].rules[vantorra::kProfileTaxi].line, 0);
    }
}

// What loses a whole profile, and what is bounded: a file past its size is
// not read, a line past its length is skipped, profiles past their count and
// problems past theirs are left out with one line that says so.
TEST(ProfileFile, WholeProfilesAndTheFileAreLeftOutOnlyForTheirOwnFaults) {
    {
        const ProfileFile f = ParseProfileFile("taxi_light = x/t\n[No match]\ntaxi_light = x/t\n[]\nmatch icao=X\n"
                                               "[Kept]\nmatch icao=A\n[kept]\nmatch icao=B\n");
        ASSERT_EQ(f.problems.size(), 4u);
        EXPECT_EQ(f.problems[0].line, 1);
        EXPECT_EQ(f.problems[0].reason, "a line before the first [profile]");
        EXPECT_EQ(f.problems[1].line, 2);
        EXPECT_EQ(f.problems[1].reason, "profile 'No match' has no match line; skipped");
        EXPECT_EQ(f.problems[2].line, 4);
        EXPECT_EQ(f.problems[2].reason, "a profile's name has 1 to 64 bytes");
        EXPECT_EQ(f.problems[3].line, 8);
        EXPECT_EQ(f.problems[3].reason, "profile 'kept' given twice; the first kept");
        ASSERT_EQ(f.profiles.size(), 1u);
        EXPECT_EQ(f.profiles[0].name, "Kept");
        EXPECT_EQ(f.profiles[0].matches.size(), 1u);  // the skipped profile's line was not taken
    }
    {
        // A line of 513 bytes is skipped; one of 512 is read. A long name's
        // lines do not fall to the profile before it.
        std::string text = "[A]\nmatch icao=A\n";
        // 18 is the length of "nav_lights = x/n #", so the filler brings the line to exactly 512
        // bytes; the line feed is not counted. The taxi_light line has an equally long start and
        // comes to 513. The filler sits in a comment, so only the length can matter.
        text += "nav_lights = x/n #" + std::string(512 - 18, '-') + "\n";
        text += "taxi_light = x/t #" + std::string(513 - 18, '-') + "\n";
        text += "[" + std::string(600, 'N') + "]\nbeacon_light = x/b\n";
        const ProfileFile f = ParseProfileFile(text);
        ASSERT_EQ(f.problems.size(), 2u);
        EXPECT_EQ(f.problems[0].line, 4);
        EXPECT_EQ(f.problems[0].reason, "line longer than 512 bytes");
        EXPECT_EQ(f.problems[1].line, 5);
        ASSERT_EQ(f.profiles.size(), 1u);
        EXPECT_NE(f.profiles[0].rules[vantorra::kProfileNav].line, 0);
        EXPECT_EQ(f.profiles[0].rules[vantorra::kProfileTaxi].line, 0);
        // The beacon_light line under the overlong header is neither taken by [A] nor reported,
        // hence two problems and not three.
        EXPECT_EQ(f.profiles[0].rules[vantorra::kProfileBeacon].line, 0);
    }
    {
        std::string text;
        // The names P0 to P69 all differ, so no profile is dropped as a duplicate and only the
        // limit on their count applies.
        for (int i = 0; i < 70; ++i) text += "[P" + std::to_string(i) + "]\nmatch icao=X\nfoo = 1\n";
        const ProfileFile f = ParseProfileFile(text);
        EXPECT_EQ(f.profiles.size(), 64u);
        // 32 problems kept, then the count of those left out: 64 unknown
        // members and 6 profiles too many (the unknown members under them
        // are not read).
        ASSERT_EQ(f.problems.size(), 33u);
        EXPECT_EQ(f.problems.back().line, 0);
        // 64 + 6 = 70 problems, less the 32 kept, leaves 38. The summary line belongs to no place
        // in the file, so its line is 0.
        EXPECT_EQ(f.problems.back().reason, "38 more problems not shown");
    }
    {
        // Comment lines of 64 bytes up to one byte past the bound.
        std::string big;
        while (big.size() < vantorra::kProfileFileMaxBytes) big += std::string(63, '#') + "\n";
        // The loop stops at exactly 262144 bytes, as 4096 lines of 64 bytes fill the bound without
        // a remainder; this line feed is the one byte too many. Dropping the first byte below
        // brings the text back to the bound, which is still read.
        big += "\n";
        const ProfileFile f = ParseProfileFile(big);
        ASSERT_EQ(f.problems.size(), 1u);
        EXPECT_EQ(f.problems[0].line, 0);
        EXPECT_EQ(f.problems[0].reason, "larger than 262144 bytes; not read");
        EXPECT_TRUE(ParseProfileFile(big.substr(1)).problems.empty());
    }
}

// A pattern must cover the whole text, so "B738" does not fit "B7380" and a star is needed for a
// prefix. An empty alternative, as in "|A", fits an empty text. The last row has several stars and
// no b to find: a matcher that tried every placement of every star would need a very large number
// of steps before it could say no.
TEST(ProfileFile, PatternsMatchWithStarsAlternativesAndEitherCase) {
    const struct {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"B738", "B738", true},       {"b738", "B738", true},        {"B738", "B7380", false},
        {"B738", "", false},          {"*", "", true},               {"A319|A20N", "A20N", true},
        {"A319|A20N", "A321", false}, {"Boeing 757*", "Boeing 757-200", true},
        {"Boeing 757*", "The Boeing 757", false}, {"*B737-800X*", "B737-800X_4.0", true},
        {"SSG_B748*", "SSG_B748-I.acf", true},    {"*a*b*c*", "xaxbxcx", true},
        {"*a*b*c*", "xaxcxbx", false},            {"|A", "", true},
        {"a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
        EXPECT_EQ(vantorra::MatchesPattern(c.pattern, c.text), c.matches);
    }
}

}  // namespace
