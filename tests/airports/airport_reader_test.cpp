// The reader on X-Plane-like folders built for each case in a temporary
// folder: which definitions win, what each kind of broken file logs (one
// line per file, naming it, the line and the reason), that the rest is read
// all the same, and that a stop in the middle of a big file ends the thread.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "airports/airport_reader.h"
#include "airports/runway_match.h"

namespace {

namespace fs = std::filesystem;

// Paths here and in kIni are relative and have no leading slash, because Folder::Write and the
// expected log lines put them straight after a root that ends in one.
const std::string kGlobal12 = "Global Scenery/Global Airports/Earth nav data/apt.dat";
// The order of the packs in this file decides which definition of an airport wins, so the cases
// list a pack before the global airports when it should take precedence.
const std::string kIni = "Custom Scenery/scenery_packs.ini";

const std::string kEddl =
    "1    147 0 0 EDDL Dusseldorf\n"
    "1302 city Dusseldorf\n"
    "1302 icao_code EDDL\n"
    "100 45.00 2 0 0.25 1 2 1 05L 51.28369904 006.74872017 299.92 0.00 3 0 0 0 23R 51.29840088 006.77965021 299.92 0.00 3 0 0 0\n"
    "100 45.00 2 0 0.25 1 2 1 05R 51.27959824 006.75198984 299.92 0.00 3 0 0 0 23L 51.29589844 006.78622007 299.92 0.00 3 0 0 0\n";
const std::string kKsfo =
    "1     13 0 0 KSFO San Francisco Intl\n"
    "1302 icao_code KSFO\n"
    "100 60.96 1 0 0.25 1 2 1 10L 37.62874200 -122.39341000 0.00 0.00 3 0 0 0 28R 37.61353800 -122.35716000 91.44 0.00 3 0 0 0\n"
    "100 60.96 1 0 0.25 1 2 1 10R 37.62629800 -122.39312400 0.00 0.00 3 0 0 0 28L 37.61172000 -122.35836700 91.44 0.00 3 0 0 0\n";
// EDDL as a custom pack has it: 05R's end 100 m further in, no displacement.
const std::string kEddlCustom =
    "1    147 0 0 EDDL Dusseldorf custom\n"
    "100 45.00 2 0 0.25 1 2 1 05R 51.28014213 006.75313000 0.00 0.00 3 0 0 0 23L 51.29589844 006.78622007 0.00 0.00 3 0 0 0\n";
const std::string kHead = "I\n1200 Version - test\n\n";

// The newline before 99 ends a body that lacks one of its own; after a body that has one it makes
// a blank line, which the row parser ignores. Cases about a missing row 99 use kHead directly
// instead.
std::string File(const std::string& body) {
    return kHead + body + "\n99\n";
}

// A folder of its own for a case, gone with it.
class Folder {
public:
    // mkdtemp writes the unique name over the six X's, so the template has to be a writable array
    // and not a string literal. The slash is added because relative paths are appended to the root
    // as they are.
    Folder() {
        char name[] = "/tmp/vantorra-airports-XXXXXX";
        const char* made = mkdtemp(name);
        root_ = made != nullptr ? std::string(made) + "/" : std::string();
    }
    // The overload with an error_code reports a failed removal through ec, where the throwing one
    // would raise an exception in a destructor and end the whole test program.
    ~Folder() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const std::string& root() const { return root_; }
    // An ofstream does not create folders, so the parents come first. Binary mode keeps CR LF and
    // zero bytes as the case gives them, and the temporary stream closes at the end of the
    // statement, so the file is complete before a reader starts.
    void Write(const std::string& relative, const std::string& text) const {
        fs::create_directories(fs::path(root_ + relative).parent_path());
        std::ofstream(root_ + relative, std::ios::binary) << text;
    }

private:
    std::string root_;
};

// Starts a reader on the folder and waits for it, as the plugin's tick would.
void ReadAll(vantorra::AirportReader& reader, const std::string& folder) {
    // A failed ASSERT returns from this helper and not from the test that called it. The macro
    // needs a function returning void, so the helper cannot hand back a result.
    ASSERT_TRUE(reader.Start(folder));
    // The limit turns a reader that hangs into a failed test instead of a run that never ends. The
    // steady clock keeps changes of the system time out of it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!reader.Finished() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The loop also ends when the deadline passes, so this tells a finished reader from one that
    // ran out of time.
    ASSERT_TRUE(reader.Finished());
}

// The runway the position lies on, "EDDL 05R", or "" for none.
std::string On(const vantorra::AirportIndex& index, double lat, double lon, double track) {
    // m.end picks the end of the runway that fits the track: a track of 117.8 on KSFO's 10L/28R
    // gives "KSFO 10L".
    vantorra::RunwayMatch m;
    if (!vantorra::MatchRunway(index, lat, lon, track, &m)) return "";
    return std::string(m.airport->Code()) + " " + m.runway->ends[m.end].designator;
}

using Files = std::vector<std::pair<std::string, std::string>>;

// One folder and what reading it must give. An empty list of lines means the reader has to stay
// silent, and the two counts are those of the finished index, with duplicates already left out.
struct Case {
    const char* name;
    Files files;
    std::vector<std::string> lines;  // "@" stands for the folder
    std::size_t airports, runways;
};

// Each case gets a folder and a reader of its own, so neither files nor log lines carry over from
// one case to the next.
TEST(AirportReader, EachFolderGivesItsIndexAndOneLinePerBadFile) {
    const std::string cut = kEddl + "100 45.00 2 0 0.25 1 2 1 05R 51.2795";
    const std::string badRows =
        "1    147 0 0 EDDL Dusseldorf\n"
        "100 45.00 2 0 0.25 1 2 1 05L 91.28369904 006.74872017 299.92 0.00 3 0 0 0 23R 51.29840088 006.77965021 299.92 0.00 3 0 0 0\n"
        "100 -45.00 2 0 0.25 1 2 1 05R 51.27959824 006.75198984 299.92 0.00 3 0 0 0 23L 51.29589844 006.78622007 299.92 0.00 3 0 0 0\n" +
        kKsfo;
    // The binary content is given with an explicit length because a zero byte would otherwise end
    // the string early. Writing kGlobal12 + "/x" makes apt.dat itself a folder, which gives two
    // lines: one for the file that cannot be opened and one for having no global file left. In the
    // X-Plane 11 case KSFO comes from the pack and its copy in the default file is skipped, so
    // that file adds EDDL alone: two airports, four runways.
    const Case cases[] = {
        {"X-Plane 12, all well", {{kGlobal12, File(kEddl + "\n" + kKsfo)}}, {}, 2, 4},
        {"no files at all", {{"Resources/readme.txt", "x"}}, {"Vantorra: airports: no global airports file in @\n"}, 0, 0},
        {"cut short in a row, without its 99",
         {{kGlobal12, kHead + cut}},
         {"Vantorra: airports: @" + kGlobal12 + ": line 9: too few fields (1 more faulty lines)\n"}, 1, 2},
        {"cut short between rows", {{kGlobal12, kHead + kEddl}},
         {"Vantorra: airports: @" + kGlobal12 + ": line 8: no row 99: the file ends early\n"}, 1, 2},
        {"faulty rows: the first named, the others counted, the rest read", {{kGlobal12, File(badRows)}},
         {"Vantorra: airports: @" + kGlobal12 + ": line 5: latitude outside -90..90 (1 more faulty lines)\n"}, 2, 2},
        {"a binary file, and the next file read",
         {{kIni, "SCENERY_PACK Custom Scenery/Bin/\nSCENERY_PACK *GLOBAL_AIRPORTS*\n"},
          {"Custom Scenery/Bin/Earth nav data/apt.dat", std::string("\x7f" "ELF\x02\x01\x01\0\0\n\x01\x02", 13)},
          {kGlobal12, File(kKsfo)}},
         {"Vantorra: airports: @Custom Scenery/Bin/Earth nav data/apt.dat: line 1: not an apt.dat file (line 1 is not I or A)\n"},
         1, 2},
        {"a line longer than the buffer, and the rows after it",
         {{kGlobal12, File(kEddl + "1302 city " + std::string(200000, 'x') + "\n" + kKsfo)}},
         {"Vantorra: airports: @" + kGlobal12 + ": line 9: line too long\n"}, 2, 4},
        {"an empty file", {{kGlobal12, ""}}, {"Vantorra: airports: @" + kGlobal12 + ": line 1: the file is empty\n"}, 0, 0},
        {"a folder where the file should be",
         {{kGlobal12 + "/x", "x"}},
         {"Vantorra: airports: @" + kGlobal12 + ": cannot be opened\n",
          "Vantorra: airports: no global airports file in @\n"},
         0, 0},
        {"CR LF line ends", {{kGlobal12, "I\r\n1200 Version\r\n\r\n1 13 0 0 KSFO x\r\n" +
                                              std::string("100 60.96 1 0 0.25 1 2 1 10L 37.62874200 -122.39341000 0.00 0.00 3 0 0 0 28R 37.61353800 -122.35716000 91.44 0.00 3 0 0 0\r\n99\r\n")}},
         {}, 1, 1},
        {"X-Plane 11: the global pack in the ini, the default file last",
         {{kIni, "SCENERY_PACK Custom Scenery/Global Airports/\n"},
          {"Custom Scenery/Global Airports/Earth nav data/apt.dat", File(kKsfo)},
          {"Resources/default scenery/default apt dat/Earth nav data/apt.dat", File(kEddl + kKsfo)}},
         {}, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the reader, so it is destroyed after it: the reader is gone by the time
        // its files are removed.
        Folder folder;
        for (const auto& f : c.files) folder.Write(f.first, f.second);
        vantorra::AirportReader reader;
        ReadAll(reader, folder.root());
        std::vector<std::string> want;
        for (std::string line : c.lines) {
            // The search starts from the front after each replacement. It ends because the root, a
            // fixed prefix plus mkdtemp's suffix, contains no '@' itself.
            for (std::size_t at; (at = line.find('@')) != std::string::npos;) line.replace(at, 1, folder.root());
            want.push_back(line);
        }
        // Comparing the whole lists checks the order, the number of lines and each closing
        // newline, so an extra message fails a case just as a missing one does.
        EXPECT_EQ(reader.Lines(), want);
        const vantorra::AirportIndex* index = reader.Index();
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->AirportCount(), c.airports);
        EXPECT_EQ(index->RunwayCount(), c.runways);
    }
}

// A folder that does not exist is no failure of Start, which ReadAll requires to return true. The
// reader runs to its end, logs the reason and leaves an index that is empty rather than null.
TEST(AirportReader, AMissingFolderIsOneLineAndAnEmptyIndex) {
    vantorra::AirportReader reader;
    ReadAll(reader, "/nonexistent/X-Plane 12/");
    EXPECT_EQ(reader.Lines(), std::vector<std::string>{"Vantorra: airports: X-Plane folder not found: /nonexistent/X-Plane 12/\n"});
    ASSERT_NE(reader.Index(), nullptr);
    EXPECT_EQ(reader.Index()->AirportCount(), 0u);
}

// Opening a pipe for reading normally blocks until something opens it for writing, which nothing
// does here. A reader that waited would run into ReadAll's deadline.
TEST(AirportReader, APipeNamedLikeTheFileIsNotWaitedFor) {
    Folder folder;
    // mkfifo creates no folders. Writing a neighbour under a different name makes the parents
    // without occupying the name the pipe needs.
    folder.Write(kGlobal12 + ".x", "");
    ASSERT_EQ(mkfifo((folder.root() + kGlobal12).c_str(), 0600), 0);
    vantorra::AirportReader reader;
    ReadAll(reader, folder.root());
    // The extra parentheses are needed because the preprocessor would split the macro's argument
    // at the comma between the braces.
    EXPECT_EQ(reader.Lines(), (std::vector<std::string>{
                                  "Vantorra: airports: " + folder.root() + kGlobal12 + ": cannot be opened\n",
                                  "Vantorra: airports: no global airports file in " + folder.root() + "\n"}));
}

TEST(AirportReader, TheFirstDefinitionWinsAcrossAndWithinFiles) {
    Folder folder;
    // The disabled pack stands first on purpose. If it were read, its KSFO with a single runway
    // would win, and the index would hold two runways instead of three.
    folder.Write(kIni, "SCENERY_PACK_DISABLED Custom Scenery/Off/\nSCENERY_PACK Custom Scenery/EDDL Custom/\n"
                       "SCENERY_PACK *GLOBAL_AIRPORTS*\n");
    // The disabled pack would put KSFO's runways elsewhere.
    folder.Write("Custom Scenery/Off/Earth nav data/apt.dat",
                 File("1 13 0 0 KSFO x\n100 60.96 1 0 0.25 1 2 1 10L 37.0 -122.0 0.00 0.00 3 0 0 0 28R 37.01 -121.99 0 0 3 0 0 0"));
    folder.Write("Custom Scenery/EDDL Custom/Earth nav data/apt.dat", File(kEddlCustom));
    // The global file defines KSFO twice; the second, 10 km off, is skipped.
    folder.Write(kGlobal12, File(kEddl + kKsfo + "1 13 0 0 KSFO later\n"
                                 "100 60.96 1 0 0.25 1 2 1 10L 37.72874200 -122.39341000 0.00 0.00 3 0 0 0 28R 37.71353800 -122.35716000 0 0 3 0 0 0"));
    vantorra::AirportReader reader;
    ReadAll(reader, folder.root());
    // The streamed message is evaluated on failure alone, when there is at least one line, so the
    // [0] does not touch an empty list.
    EXPECT_TRUE(reader.Lines().empty()) << reader.Lines()[0];
    const vantorra::AirportIndex& index = *reader.Index();
    EXPECT_EQ(index.AirportCount(), 2u);
    EXPECT_EQ(index.RunwayCount(), 3u);  // the custom EDDL's one, KSFO's two
    // The custom 05R: no displaced threshold, its end where the pack puts it.
    vantorra::RunwayMatch m;
    ASSERT_TRUE(vantorra::MatchRunway(index, 51.2810, 6.7550, 52.8, &m));
    EXPECT_STREQ(m.runway->ends[0].designator, "05R");
    // The pack's 51.28014213 in units of 1e-7 degree, rounded. The global file's 05R would give
    // 512795982 here and 29992 for the displacement checked next.
    EXPECT_EQ(m.runway->ends[0].lat_e7, 512801421);
    EXPECT_EQ(m.runway->ends[0].displaced_cm, 0);
    // The global file's 05L is not there: the pack's EDDL has none.
    EXPECT_EQ(On(index, 51.2870, 6.7560, 52.8), "");
    EXPECT_EQ(On(index, 37.62312, -122.3800, 117.8), "KSFO 10L");
    // The same spot moved 0.1 degree north, where the second KSFO definition has its 10L. No match
    // shows that its runways were not added to the first one's.
    EXPECT_EQ(On(index, 37.72312, -122.3800, 117.8), "");
}

// Each file goes five rows past a limit. The index must stop exactly at the limit, and the five
// surplus rows together give one line, not five.
TEST(AirportReader, AHostileFileIsCutAtTheBoundsAndSaysSo) {
    struct BoundCase {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing. The row
        // number gives every airport an ID of its own, so none is skipped as a duplicate before
        // the limit is reached.
        std::string (*row)(std::size_t i);
        std::size_t rows;
        // The limits are written out as digits in these texts while the counts use the constants,
        // so a changed limit means editing its line too.
        const char* line;
        std::size_t airports, runways;
    } cases[] = {
        {"airports", [](std::size_t i) { return "1 0 0 0 A" + std::to_string(i) + "\n"; }, vantorra::kMaxAirports + 5,
         "Vantorra: airports: more than 100000 airports; the rest are not kept\n", vantorra::kMaxAirports, 0},
        {"runways",
         [](std::size_t i) {
             // The header goes before the first row alone, so all the runways belong to one
             // airport and the expected airport count is 1.
             return std::string(i == 0 ? "1 0 0 0 BIG\n" : "") +
                    "100 30 1 0 0.25 0 0 0 09 10.0 20.0 0 0 1 0 0 0 27 10.0 20.01 0 0 1 0 0 0\n";
         },
         vantorra::kMaxRunways + 5, "Vantorra: airports: more than 200000 runways; the rest are not kept\n", 1,
         vantorra::kMaxRunways},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        std::string text = kHead;
        for (std::size_t i = 0; i < c.rows; ++i) text += c.row(i);
        folder.Write(kGlobal12, text + "99\n");
        vantorra::AirportReader reader;
        ReadAll(reader, folder.root());
        EXPECT_EQ(reader.Lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(reader.Index()->AirportCount(), c.airports);
        EXPECT_EQ(reader.Index()->RunwayCount(), c.runways);
    }
}

TEST(AirportReader, AStopInTheMiddleOfABigFileEndsTheThread) {
    Folder folder;
    // About 128 MiB of airports: far more than the reader gets through
    // between its first chunk and the stop.
    std::string block;
    // Counts the headers in one block. The other 127 copies repeat the same IDs and add nothing to
    // the index, so this is also the total expected at the end.
    std::size_t airports = 0;
    // Stops at the first airport that brings the block to 1 MiB or more, so 128 copies are at
    // least 128 MiB.
    for (int i = 0; block.size() < (1u << 20); ++i, ++airports) {
        block += "1 100 0 0 X" + std::to_string(i) + " Generated\n1302 city Somewhere\n";
        block += "100 30.00 1 0 0.25 0 0 0 09 10.0000000 20.0000000 0.00 0.00 1 0 0 0 27 10.0000000 20.0200000 0.00 0.00 1 0 0 0\n";
        // Rows the parser ignores: they add bytes to read without adding to the index.
        for (int k = 0; k < 8; ++k) block += "111 10.0000100 20.0000100\n";
    }
    {
        // The braces close the stream, and so flush it, before the reader starts. Writing block by
        // block avoids building the whole text in memory, as Folder::Write would need.
        fs::create_directories(fs::path(folder.root() + kGlobal12).parent_path());
        std::ofstream out(folder.root() + kGlobal12, std::ios::binary);
        out << kHead;
        for (int i = 0; i < 128; ++i) out << block;
        out << "99\n";
    }
    // A lower bound for a full read, since the file is slightly larger than 128 MiB. Fewer chunks
    // than this prove the stop came early.
    const unsigned long chunks = (128ul << 20) / vantorra::kAirportChunkBytes;
    vantorra::AirportReader reader;
    ASSERT_TRUE(reader.Start(folder.root()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (reader.ChunksRead() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // Shows that the thread was already inside the file when it was stopped, and fails the test if
    // the wait above ran out of time.
    ASSERT_GT(reader.ChunksRead(), 0u);
    reader.Stop();  // returns once the thread has ended: joined
    EXPECT_LT(reader.ChunksRead(), chunks) << "read to the end before the stop";
    // A stopped read leaves no partial index and logs nothing, unlike a finished one, which has an
    // index even when no airport was found.
    EXPECT_EQ(reader.Index(), nullptr);
    EXPECT_TRUE(reader.Lines().empty());
    // And it starts again, reads the whole file this time, and is stopped by its destructor.
    ReadAll(reader, folder.root());
    EXPECT_GE(reader.ChunksRead(), chunks);
    EXPECT_EQ(reader.Index()->AirportCount(), airports);  // each block defines the same ones
    EXPECT_TRUE(reader.Lines().empty()) << reader.Lines()[0];
}

}  // namespace
