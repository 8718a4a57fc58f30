// The aircraft profiles' parser on any bytes: never more than its bounds
// (profiles, lines per profile, terms, problems), every problem on a line
// the text has, every kept profile recognisable, indexes within their
// limits, the same answer twice; and the matcher on any pattern and text.
// An input whose first byte is 0xFF is repeated up to past the file's size
// bound, so the profile and problem caps and the size check are reached.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "profiles/profile_file.h"

using namespace vantorra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (size > 1 && data[0] == 0xFF) {
        const std::string piece = text.substr(1);
        text.clear();
        const std::size_t want = (static_cast<std::size_t>(data[1]) % 2 == 0) ? kProfileFileMaxBytes + 1
                                                                                : kProfileFileMaxBytes;
        while (text.size() < want) text += piece;
        text.resize(want);
    }
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';

    const ProfileFile f = ParseProfileFile(text);
    FUZZ_CHECK(f.profiles.size() <= kProfilesPerFileMax);
    FUZZ_CHECK(f.problems.size() <= kProblemsMax + 1);
    for (const ProfileProblem& p : f.problems) {
        FUZZ_CHECK(p.line >= 0 && static_cast<std::size_t>(p.line) <= lines);
        FUZZ_CHECK(!p.reason.empty());
    }
    if (text.size() > kProfileFileMaxBytes) FUZZ_CHECK(f.profiles.empty() && f.problems.size() == 1);
    for (const Profile& p : f.profiles) {
        FUZZ_CHECK(!p.name.empty() && p.name.size() <= kProfileNameMaxBytes);
        FUZZ_CHECK(!p.matches.empty() && p.matches.size() <= kMatchLinesMax);
        for (const MatchLine& m : p.matches) {
            FUZZ_CHECK(!m.conditions.empty() && m.conditions.size() <= kConditionsMax);
            for (const MatchCondition& c : m.conditions) FUZZ_CHECK(!c.pattern.empty());
        }
        for (int i = 0; i < kProfileMemberCount; ++i) {
            const ProfileRule& r = p.rules[i];
            if (r.line == 0) {
                FUZZ_CHECK(r.terms.empty());
                continue;
            }
            FUZZ_CHECK(!r.terms.empty() && r.terms.size() <= kTermsMax && r.group.size() == r.terms.size());
            FUZZ_CHECK(r.group[0] == 0);
            for (std::size_t k = 1; k < r.group.size(); ++k) {
                FUZZ_CHECK(r.group[k] == r.group[k - 1] || r.group[k] == r.group[k - 1] + 1);
            }
            for (const ProfileTerm& t : r.terms) {
                FUZZ_CHECK(!t.path.empty());
                FUZZ_CHECK((t.first == -1 && t.last == -1) ||
                           (t.first >= 0 && t.first <= t.last && t.last <= kTermIndexMax &&
                            t.last - t.first < kTermElementsMax));
            }
            if (i == kProfileTransponder) {
                FUZZ_CHECK(r.terms.size() == 1 && r.terms[0].first == r.terms[0].last);
                FUZZ_CHECK(!r.words.empty() && r.words.size() <= kWordsMax);
                for (const TransponderWord& w : r.words) FUZZ_CHECK(TransponderWordOf(w.word) == w.word);
            } else {
                FUZZ_CHECK(r.words.empty());
            }
        }
    }
    const ProfileFile again = ParseProfileFile(text);
    FUZZ_CHECK(again.profiles.size() == f.profiles.size() && again.problems.size() == f.problems.size());

    // The matcher, on the input split in two; a pattern matches itself when
    // it has no '|' (a '*' in it matches the star itself).
    const std::string_view all(reinterpret_cast<const char*>(data), size < 512 ? size : 512);
    const std::size_t cut = all.size() / 2;
    (void)MatchesPattern(all.substr(0, cut), all.substr(cut));
    const std::string_view pattern = all.substr(0, cut);
    if (pattern.find('|') == std::string_view::npos) FUZZ_CHECK(MatchesPattern(pattern, pattern));
    return 0;
}
