/*
 * Turns a profile text into profiles and problems, and tests aircraft texts against patterns.
 * ParseProfileFile cuts the text into numbered lines and hands them to a Parser, which keeps one
 * profile open at a time. A line loses its comment, is split into tokens and goes to the reader
 * for match lines, flag rules or the transponder. Those readers return null on success or a fixed
 * reason, which becomes a problem, and reading goes on with the next line. A new header or the end
 * of the text closes the open profile, and closing is where one without a match line is removed.
 */
#include "profiles/profile_file.h"

#include <cstring>

namespace vantorra {

// Indexed by ProfileMember, so the order must follow that enum: Parser::Line turns a name's
// position here into the index of its rule in Profile::rules.
const char* const kProfileMemberNames[kProfileMemberCount] = {
    "beacon_light", "landing_lights", "nav_lights", "strobe_lights", "taxi_light",
    "autopilot_on", "autothrottle_on", "transponder_mode", "doors_open",
};

namespace {

// The entries live as long as the program, which lets a parsed rule keep a pointer to its word
// after the file's text is gone.
constexpr const char* kTransponderWords[] = {"off", "standby", "on", "alt", "test", "ground", "ta_only", "ta_ra"};

// '\r' counts as a blank, so a file with Windows line ends reads the same: ParseProfileFile splits
// at '\n' alone and leaves the '\r' on the line.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// A name or word as the log shows it: cut, and without bytes that would
// break the log's line.
std::string Shown(std::string_view s) {
    std::string out;
    for (char c : s.substr(0, 40)) out.push_back(static_cast<unsigned char>(c) < 0x20 ? '?' : c);
    if (s.size() > 40) out.append("...");
    return out;
}

// The line without its comment; a '#' inside double quotes is text.
std::string_view StripComment(std::string_view line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == '#' && !quoted) return line.substr(0, i);
    }
    return line;
}

// Splits at blanks, a double-quoted run staying one token with its quotes
// removed. False on an unclosed quote.
bool Tokens(std::string_view s, std::vector<std::string>& out) {
    out.clear();
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && IsSpace(s[i])) ++i;
        if (i >= s.size()) break;
        std::string token;
        // A quote may open in the middle of a token: descrip="Boeing 737" gives the one token
        // descrip=Boeing 737, and "" gives an empty token.
        while (i < s.size() && !IsSpace(s[i])) {
            if (s[i] == '"') {
                const std::size_t close = s.find('"', i + 1);
                if (close == std::string_view::npos) return false;
                token.append(s.substr(i + 1, close - i - 1));
                i = close + 1;
            } else {
                token.push_back(s[i++]);
            }
        }
        out.push_back(std::move(token));
    }
    return true;
}

// A decimal number: an optional sign, digits, an optional fraction. Written
// here rather than taken from strtod, which follows the host's locale, or
// from_chars, which an older C++ runtime lacks for doubles.
bool ParseNumber(std::string_view s, double& value) {
    // Read "-1.25": whole 1, fraction 25, scale 100, so 1 + 25/100 = 1.25, and the sign is applied
    // last. "5." and ".5" both pass; a lone sign or point does not, having no digit.
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    double whole = 0.0;
    int digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        // Nine digits keep the value under 2^31, which ParseTransponderRule counts on when it
        // casts it to std::int32_t.
        if (++digits > 9) return false;
        whole = whole * 10.0 + (s[i++] - '0');
    }
    double fraction = 0.0, scale = 1.0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        int decimals = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            if (++decimals > 6) return false;
            fraction = fraction * 10.0 + (s[i++] - '0');
            scale *= 10.0;
        }
        digits += decimals;
    }
    // Whatever is left over, such as an exponent or a unit, makes the whole text no number; value
    // is then untouched.
    if (digits == 0 || i != s.size()) return false;
    value = whole + fraction / scale;
    if (negative) value = -value;
    return true;
}

// Digits only, at most four, so v cannot overflow; the tighter limit of kTermIndexMax is tested by
// ParseDatarefToken. A sign is refused, which also settles "[-3]": the half before its dash is
// empty.
bool ParseIndex(std::string_view s, int& value) {
    if (s.empty() || s.size() > 4) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

bool ValidPath(std::string_view path) {
    if (path.empty() || path.size() > 255) return false;
    for (char c : path) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == '[' || c == ']' || c == '=' || c == '"') return false;
    }
    return true;
}

// "path", "path[3]" or "path[0-7]" into term; else the reason.
const char* ParseDatarefToken(const std::string& token, ProfileTerm& term) {
    const std::size_t open = token.find('[');
    if (open == std::string::npos) {
        if (!ValidPath(token)) return "not a dataref path";
        term.path = token;
        term.first = term.last = -1;
        return nullptr;
    }
    if (token.back() != ']') return "an index is written [3] or [0-7]";
    const std::string_view path(token.data(), open);
    if (!ValidPath(path)) return "not a dataref path";
    // The test above for ']' leaves at least the two brackets from open on, so the length cannot
    // wrap; "[]" gives an empty view, which ParseIndex refuses.
    const std::string_view inside(token.data() + open + 1, token.size() - open - 2);
    const std::size_t dash = inside.find('-');
    int first = 0, last = 0;
    if (dash == std::string_view::npos) {
        if (!ParseIndex(inside, first)) return "an index is written [3] or [0-7]";
        last = first;
    } else if (!ParseIndex(inside.substr(0, dash), first) || !ParseIndex(inside.substr(dash + 1), last)) {
        return "an index is written [3] or [0-7]";
    }
    if (first > last) return "an index range runs from low to high";
    if (last > kTermIndexMax) return "index above 1023";
    // Both ends count: [0-7] is 7 - 0 + 1 = 8 elements. The binder reads the values into buffers
    // of kTermElementsMax, so this bound must hold for every range let through.
    if (last - first + 1 > kTermElementsMax) return "more than 32 elements in one range";
    term.path.assign(path);
    term.first = first;
    term.last = last;
    return nullptr;
}

// The whole token must equal an operator, so the order of the table does not matter and ">=" is
// not cut short at ">". A single "=" means the same as "==".
bool ParseCompare(std::string_view s, Compare& op) {
    static const struct {
        const char* text;
        Compare op;
    } kOps[] = {{"==", Compare::Eq}, {"=", Compare::Eq},  {"!=", Compare::Ne}, {">", Compare::Gt},
                {">=", Compare::Ge}, {"<", Compare::Lt},  {"<=", Compare::Le}};
    for (const auto& o : kOps) {
        if (s == o.text) {
            op = o.op;
            return true;
        }
    }
    return false;
}

// A flag member's rule: terms joined by "and", groups of them by "or".
const char* ParseFlagRule(const std::vector<std::string>& t, ProfileRule& rule) {
    // "a and b or c > 2" gives three terms with groups 0, 0 and 1. A term with no comparison keeps
    // ProfileTerm's defaults, Ne and 0, and so holds when the value is not zero.
    std::size_t i = 0;
    std::uint8_t group = 0;
    while (true) {
        if (i >= t.size()) return "a dataref is missing";
        if (rule.terms.size() >= kTermsMax) return "more than 8 datarefs in one rule";
        ProfileTerm term;
        if (const char* why = ParseDatarefToken(t[i], term)) return why;
        ++i;
        if (i < t.size() && t[i] != "and" && t[i] != "or") {
            if (!ParseCompare(t[i], term.op)) return "a comparison is one of == != > >= < <=";
            if (++i >= t.size()) return "a number is missing after the comparison";
            if (!ParseNumber(t[i], term.value)) return "not a number";
            ++i;
        }
        rule.terms.push_back(std::move(term));
        rule.group.push_back(group);
        if (i >= t.size()) return nullptr;
        if (t[i] == "or") {
            ++group;
        } else if (t[i] != "and") {
            return "expected \"and\" or \"or\"";
        }
        ++i;
    }
}

// The transponder's rule: one dataref element, then value=word pairs.
const char* ParseTransponderRule(const std::vector<std::string>& t, ProfileRule& rule) {
    if (t.empty()) return "a dataref is missing";
    ProfileTerm term;
    if (const char* why = ParseDatarefToken(t[0], term)) return why;
    if (term.first != term.last) return "the transponder reads one element, not a range";
    if (t.size() < 2) return "no value=word given";
    for (std::size_t i = 1; i < t.size(); ++i) {
        const std::size_t eq = t[i].find('=');
        if (eq == std::string::npos) return "expected value=word";
        double value = 0.0;
        if (!ParseNumber(std::string_view(t[i]).substr(0, eq), value) || value != static_cast<std::int32_t>(value)) {
            return "a transponder value is a whole number";
        }
        const char* word = TransponderWordOf(std::string_view(t[i]).substr(eq + 1));
        if (word == nullptr) return "a transponder word is off, standby, on, alt, test, ground, ta_only or ta_ra";
        if (rule.words.size() >= kWordsMax) return "more than 16 words";
        rule.words.push_back(TransponderWord{static_cast<std::int32_t>(value), word});
    }
    rule.terms.push_back(std::move(term));
    rule.group.push_back(0);
    return nullptr;
}

const char* ParseMatch(const std::vector<std::string>& t, MatchLine& match) {
    static const struct {
        const char* key;
        MatchKey value;
    } kKeys[] = {{"icao", MatchKey::Icao},     {"tailnum", MatchKey::Tailnum}, {"descrip", MatchKey::Descrip},
                 {"author", MatchKey::Author}, {"file", MatchKey::File},       {"folder", MatchKey::Folder},
                 {"dataref", MatchKey::Dataref}};
    if (t.size() < 2) return "a match line names at least one of icao, tailnum, descrip, author, file, folder, dataref";
    if (t.size() - 1 > kConditionsMax) return "more than 8 conditions on one match line";
    for (std::size_t i = 1; i < t.size(); ++i) {
        const std::size_t eq = t[i].find('=');
        if (eq == std::string::npos) return "a condition is written key=pattern";
        const std::string_view key = std::string_view(t[i]).substr(0, eq);
        MatchCondition c;
        bool known = false;
        for (const auto& k : kKeys) {
            if (key == k.key) {
                c.key = k.value;
                known = true;
            }
        }
        if (!known) return "unknown match key (icao, tailnum, descrip, author, file, folder or dataref)";
        c.pattern = t[i].substr(eq + 1);
        if (c.pattern.empty()) return "an empty pattern";
        if (c.key == MatchKey::Dataref && !ValidPath(c.pattern)) return "not a dataref path";
        match.conditions.push_back(std::move(c));
    }
    return nullptr;
}

// Call Line for each line in order, then End once. current is the open profile, null before the
// first header and after a refused one; skipping tells those two apart, so that lines under a
// refused header are passed over without a problem each.
class Parser {
public:
    ProfileFile file;

    // Past kProblemsMax the problems are only counted; End turns the count into one last entry, so
    // 40 problems give 32 entries and "8 more problems not shown".
    void Problem(int line, std::string reason) {
        if (file.problems.size() < kProblemsMax) {
            file.problems.push_back(ProfileProblem{line, std::move(reason)});
        } else {
            ++dropped;
        }
    }

    void Line(int number, std::string_view raw) {
        if (raw.size() > kProfileLineMaxBytes) {
            Problem(number, "line longer than 512 bytes");
            // A profile's name too long to read: the lines under it are
            // not the profile before's.
            if (const std::string_view head = Trim(raw.substr(0, 16)); !head.empty() && head.front() == '[') {
                Close();
                skipping = true;
            }
            return;
        }
        const std::string_view line = Trim(StripComment(raw));
        if (line.empty()) return;
        if (line.front() == '[') {
            Section(number, line);
            return;
        }
        if (skipping) return;
        if (current == nullptr) {
            Problem(number, "a line before the first [profile]");
            return;
        }
        std::vector<std::string> t;
        if (!Tokens(line, t)) {
            Problem(number, "an unclosed quote");
            return;
        }
        if (t[0] == "match") {
            if (current->matches.size() >= kMatchLinesMax) {
                Problem(number, "more than 8 match lines in one profile");
                return;
            }
            MatchLine match;
            match.line = number;
            // match is filled as its conditions are read, so it is added only when all of them
            // were good; half a line would hold for more aircraft than its writer asked for.
            if (const char* why = ParseMatch(t, match)) {
                Problem(number, why);
                return;
            }
            current->matches.push_back(std::move(match));
            return;
        }
        // A member: "name = rule" or "name=rule".
        std::string_view name = line;
        // The name ends at the first '=', before any tokens are cut, so "name=rule" needs no
        // blanks. A flag rule's "==" or ">=" comes later on the line and is not touched.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            Problem(number, "expected \"match\" or \"member = rule\"");
            return;
        }
        name = Trim(line.substr(0, eq));
        int member = -1;
        for (int m = 0; m < kProfileMemberCount; ++m) {
            if (name == kProfileMemberNames[m]) member = m;
        }
        if (member < 0) {
            Problem(number, "unknown member '" + Shown(name) + "'");
            return;
        }
        ProfileRule& rule = current->rules[member];
        // line is set only by a rule that parsed, so a second try after a faulty one is still
        // taken.
        if (rule.line != 0) {
            Problem(number, "member '" + Shown(name) + "' given twice; the first kept");
            return;
        }
        std::vector<std::string> rest;
        if (!Tokens(line.substr(eq + 1), rest)) {
            Problem(number, "an unclosed quote");
            return;
        }
        ProfileRule parsed;
        const char* why =
            member == kProfileTransponder ? ParseTransponderRule(rest, parsed) : ParseFlagRule(rest, parsed);
        if (why != nullptr) {
            Problem(number, std::string(kProfileMemberNames[member]) + ": " + why);
            return;
        }
        parsed.line = number;
        rule = std::move(parsed);
    }

    // Close comes first: it may add a problem, which has to be in the count. The summary is pushed
    // directly, past Problem's cap.
    void End() {
        Close();
        if (dropped > 0) file.problems.push_back(ProfileProblem{0, std::to_string(dropped) + " more problems not shown"});
    }

private:
    // Points into file.profiles, which must not reallocate while it is set; ParseProfileFile
    // reserves the room, and Section's cap keeps within it.
    Profile* current = nullptr;
    bool skipping = false;
    std::size_t dropped = 0;

    // The profile just finished: one that cannot be recognised is no
    // profile.
    void Close() {
        // The open profile is the last in the list, so pop_back removes it; its problem is written
        // first, while its name can still be read.
        if (current != nullptr && current->matches.empty()) {
            Problem(current->line, "profile '" + Shown(current->name) + "' has no match line; skipped");
            file.profiles.pop_back();
        }
        current = nullptr;
    }

    // skipping stays set until the header has passed every test, so each early return drops the
    // lines under it. Close runs before the search for doubles, so a profile just removed for want
    // of a match line does not block a later one of its name.
    void Section(int number, std::string_view line) {
        Close();
        skipping = true;
        if (line.back() != ']') {
            Problem(number, "a profile's name is written [name]");
            return;
        }
        const std::string_view name = Trim(line.substr(1, line.size() - 2));
        if (name.empty() || name.size() > kProfileNameMaxBytes) {
            Problem(number, "a profile's name has 1 to 64 bytes");
            return;
        }
        for (char c : name) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '[' || c == ']') {
                Problem(number, "a profile's name holds a control character or bracket");
                return;
            }
        }
        for (const Profile& p : file.profiles) {
            if (SameProfileName(p.name, name)) {
                Problem(number, "profile '" + Shown(name) + "' given twice; the first kept");
                return;
            }
        }
        if (file.profiles.size() >= kProfilesPerFileMax) {
            Problem(number, "more than 64 profiles; the rest skipped");
            return;
        }
        skipping = false;
        file.profiles.emplace_back();
        current = &file.profiles.back();
        current->name.assign(name);
        current->line = number;
    }
};

}  // namespace

ProfileFile ParseProfileFile(std::string_view text) {
    Parser parser;
    // The room for the profiles is taken once, so that the current one's
    // address holds while lines are added to it.
    parser.file.profiles.reserve(kProfilesPerFileMax);
    if (text.size() > kProfileFileMaxBytes) {
        parser.Problem(0, "larger than 262144 bytes; not read");
        return std::move(parser.file);
    }
    int number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // Counted for empty lines too, so the number is the one an editor shows. A newline at the
        // very end starts no further line, as start then equals the size.
        ++number;
        parser.Line(number, text.substr(start, end - start));
        start = end + 1;
    }
    parser.End();
    return std::move(parser.file);
}

namespace {

// One alternative against the text: '*' by the usual two-pointer walk,
// which backtracks only to the last star and so stays within
// pattern x text steps.
bool MatchOne(std::string_view p, std::string_view t) {
    // star is the last '*' met, mark the text position where its run ends. "*38" on "B7338": the
    // run grows over "B7", "38" starts at the first 3 and fails on the second, so the run takes
    // one byte more and "38" fits at the end.
    std::size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
    while (ti < t.size()) {
        if (pi < p.size() && p[pi] != '*' && Lower(p[pi]) == Lower(t[ti])) {
            ++pi;
            ++ti;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ti;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view text) {
    std::size_t start = 0;
    // Each alternative must fit the whole text, and one may be empty: "B738|" also fits an empty
    // text. The last has no bar after it, and ends the loop.
    while (true) {
        const std::size_t bar = pattern.find('|', start);
        const std::string_view one = pattern.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
        if (MatchOne(one, text)) return true;
        if (bar == std::string_view::npos) return false;
        start = bar + 1;
    }
}

// Exact and in lower case only. The pointer returned is the table's own, not the argument's, so it
// outlives the line it was read from.
const char* TransponderWordOf(std::string_view word) {
    for (const char* w : kTransponderWords) {
        if (word == w) return w;
    }
    return nullptr;
}

bool SameProfileName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

}  // namespace vantorra
