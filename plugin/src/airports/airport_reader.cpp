/*
 * Reads the airport files one after another on a thread of its own and hands the finished index to
 * the host's thread. Run takes the files in order, ReadFile cuts each into lines, and TakeLine
 * parses a line and feeds it to the index; a file's faults become one log line. The index is
 * published before finished_ is set, both with release stores, so a thread that sees finished_
 * also sees the index and the lines. Stop has to join the thread before it frees the index.
 */
#include "airports/airport_reader.h"

#include <cstdio>
#include <cstring>

#include "airports/apt_row.h"
#include "airports/file_io.h"
#include "airports/scenery_order.h"
#include "xplm.h"

namespace vantorra {

namespace {

constexpr char kPrefix[] = "Vantorra: airports: ";
// ReadFile compares a reason with this array by address, so Add has to be given this very text.
constexpr char kNotApt[] = "not an apt.dat file (line 1 is not I or A)";

// The faults of one file: the first named, the others counted.
struct Faults {
    unsigned long line = 0;
    // A bare pointer, so it has to be static text; null means no fault so far.
    const char* reason = nullptr;
    unsigned long more = 0;
    void Add(unsigned long at, const char* why) {
        if (reason == nullptr) {
            line = at;
            reason = why;
        } else {
            ++more;
        }
    }
};

// What reading a file came to.
enum class FileResult { Read, Missing, Unopened, Stopped, Full };

// Refers to Run's locals and the reader's members, so it must not outlive Run. The one buffer
// serves every file.
struct Context {
    AirportIndex& index;
    const std::atomic<bool>& stop;
    std::atomic<unsigned long>& chunks;
    std::vector<char>& buffer;
    std::vector<std::string>& lines;
    unsigned long faultyFilesUnnamed = 0;
};

// Once kAirportLogLines lines are held, a text is only counted: of 40 texts 32 are kept, and Run
// reports the other 8 as a number.
void Say(Context& c, const std::string& text) {
    if (c.lines.size() < kAirportLogLines) {
        c.lines.push_back(kPrefix + text + "\n");
    } else {
        ++c.faultyFilesUnnamed;
    }
}

bool FirstLineOk(std::string_view line) {
    // A UTF-8 byte order mark in front would otherwise make the comparison fail.
    if (line.size() >= 3 && std::memcmp(line.data(), "\xEF\xBB\xBF", 3) == 0) line.remove_prefix(3);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line == "I" || line == "A";
}

// One line of the file; false when the file is to be left here.
bool TakeLine(Context& c, std::string_view line, unsigned long number, Faults& faults, bool& ended, bool& full) {
    if (number == 1) {
        if (!FirstLineOk(line)) {
            faults.Add(number, kNotApt);
            return false;
        }
        return true;
    }
    const AptRow row = ParseAptRow(line);
    switch (row.kind) {
    case AptRowKind::Airport:
        // A Duplicate is no reason to leave the file: the index passes over that airport's rows,
        // and later airports may be new.
        if (c.index.BeginAirport(row.id, row.elevation_ft) == AirportIndex::Added::Full) {
            full = true;
            return false;
        }
        break;
    case AptRowKind::IcaoCode:
        c.index.SetIcaoCode(row.id);
        break;
    case AptRowKind::LandRunway:
    case AptRowKind::WaterRunway:
        if (!c.index.AddRunway(row)) {
            full = true;
            return false;
        }
        break;
    case AptRowKind::End:
        ended = true;
        return false;
    // A faulty row costs only itself; reading goes on with the next line.
    case AptRowKind::Malformed:
        faults.Add(number, row.reason);
        break;
    case AptRowKind::Ignored:
        break;
    }
    return true;
}

// Reads each chunk behind what the last one left over, takes the whole lines and moves the
// unfinished rest to the front: with 36 bytes of a line left, the next read lands at buf + 36.
FileResult ReadFile(Context& c, const std::string& path) {
    // A folder, a pipe or a device is no airport file: a pipe could keep the
    // reader waiting past the stop.
    const PathKind kind = KindOfPath(path);
    if (kind == PathKind::Missing) return FileResult::Missing;
    if (kind != PathKind::File) return FileResult::Unopened;
    std::FILE* in = OpenForReading(path);
    if (in == nullptr) return FileResult::Unopened;
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{in};
    Faults faults;
    unsigned long number = 0;
    // Bytes of an unfinished line at the front of buf, at most kAptMaxLineBytes, so that carry
    // plus a full chunk fits the buffer Run allocated.
    std::size_t carry = 0;
    bool skipping = false;  // in a line too long for the buffer, until its line feed
    bool ended = false, full = false, left = false, stopped = false;
    char* const buf = c.buffer.data();
    while (!left) {
        if (c.stop.load(std::memory_order_relaxed)) {
            stopped = true;
            break;
        }
        // A short read is not taken for the end, only an empty one is; a last line without a line
        // feed is therefore judged one round later, from the carry.
        const std::size_t got = std::fread(buf + carry, 1, kAirportChunkBytes, in);
        c.chunks.fetch_add(1, std::memory_order_relaxed);
        if (got == 0 && std::ferror(in) != 0) {
            faults.Add(number + 1, "read error");
            break;
        }
        const std::size_t size = carry + got;
        std::size_t pos = 0;
        while (!left) {
            const void* found = pos < size ? std::memchr(buf + pos, '\n', size - pos) : nullptr;
            if (found == nullptr) break;
            const std::size_t eol = static_cast<std::size_t>(static_cast<const char*>(found) - buf);
            if (skipping) {
                skipping = false;  // numbered and faulted when it was found too long
            } else if (!TakeLine(c, std::string_view(buf + pos, eol - pos), ++number, faults, ended, full)) {
                left = true;
            }
            pos = eol + 1;
        }
        if (left) break;
        const std::size_t rest = size - pos;
        if (got == 0) {
            // The end of the file: a last line without its line feed.
            if (rest > 0 && !skipping) TakeLine(c, std::string_view(buf + pos, rest), ++number, faults, ended, full);
            break;
        }
        // No line feed was found, so the whole chunk belongs to the long line and is dropped.
        if (skipping) {
            carry = 0;
        } else if (rest > kAptMaxLineBytes) {
            ++number;
            if (number == 1) {
                faults.Add(number, kNotApt);
                break;
            }
            faults.Add(number, "line too long");
            skipping = true;
            carry = 0;
        } else {
            // The rest and its new place can overlap, hence memmove.
            std::memmove(buf, buf + pos, rest);
            carry = rest;
        }
    }
    // Reached from each way out of the loop, so that no row of the next file joins this file's
    // last airport.
    c.index.EndAirport();
    if (stopped) return FileResult::Stopped;
    if (number == 0) {
        faults.Add(1, "the file is empty");
    } else if (!ended && !full && faults.reason != kNotApt) {
        // Cut short: the last line read may be half a row, and was judged as one.
        faults.Add(number, "no row 99: the file ends early");
    }
    if (faults.reason != nullptr) {
        std::string text = path + ": line " + std::to_string(faults.line) + ": " + faults.reason;
        if (faults.more > 0) text += " (" + std::to_string(faults.more) + " more faulty lines)";
        Say(c, text);
    }
    return full ? FileResult::Full : FileResult::Read;
}

}  // namespace

// Stop comes first: it joins an earlier thread, so that the members can be reset without a race.
// It also raises stop_, which has to be lowered before the new thread looks at it.
bool AirportReader::Start(const std::string& folder) {
    Stop();
    lines_.clear();
    stop_.store(false);
    finished_.store(false);
    chunks_.store(0);
    folder_ = folder;
    try {
        index_ = std::make_unique<AirportIndex>();
        thread_ = std::thread([this] { Run(); });
    } catch (...) {
        index_.reset();
        lines_.clear();
        lines_.push_back(std::string(kPrefix) + "could not start the reader; no runways this run\n");
        // There is no thread to set this, and Lines() is already final.
        finished_.store(true, std::memory_order_release);
        return false;
    }
    return true;
}

// The order matters: the thread writes into the index until it is joined, and the pointer is
// withdrawn before the index is freed. A pointer taken from Index() earlier dangles afterwards.
void AirportReader::Stop() {
    stop_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
    published_.store(nullptr, std::memory_order_release);
    index_.reset();
}

void AirportReader::Run() {
    // Nothing may leave a thread: an exception here would end the simulator.
    std::vector<std::string> lines;
    // Stays false after a stop or an exception; the index is then not published and waits in
    // index_ for Stop to free it.
    bool complete = false;
    try {
        std::vector<char> buffer(kAirportChunkBytes + kAptMaxLineBytes + 1);
        Context c{*index_, stop_, chunks_, buffer, lines};
        if (KindOfPath(folder_) != PathKind::Directory) {
            // Ready all the same, with no runways: the members say "not on a runway".
            Say(c, "X-Plane folder not found: " + folder_);
            index_->Finish();
            complete = true;
        } else {
            SceneryOrder order = AirportFilesInOrder(folder_);
            for (const std::string& note : order.notes) Say(c, note);
            bool anyGlobal = false, stopped = false, full = false;
            // The index keeps the first definition of an ID, so the order of the files decides
            // which one counts.
            for (const AirportFile& file : order.files) {
                const FileResult r = ReadFile(c, file.path);
                if (r == FileResult::Stopped) {
                    stopped = true;
                    break;
                }
                if (r == FileResult::Unopened) Say(c, file.path + ": cannot be opened");
                // Having been opened is enough, even if its rows were faulty. A missing file gets
                // no line of its own.
                if (file.kind == AirportFileKind::Global && r != FileResult::Missing && r != FileResult::Unopened) {
                    anyGlobal = true;
                }
                if (r == FileResult::Full) {
                    full = true;
                    break;
                }
            }
            if (!stopped) {
                // After Full the global file may just not have been reached, so nothing is said
                // about it.
                if (!anyGlobal && !full) Say(c, "no global airports file in " + folder_);
                if (index_->AirportsFull()) {
                    Say(c, "more than " + std::to_string(kMaxAirports) + " airports; the rest are not kept");
                }
                if (index_->RunwaysFull()) {
                    Say(c, "more than " + std::to_string(kMaxRunways) + " runways; the rest are not kept");
                }
                if (c.faultyFilesUnnamed > 0) {
                    // Goes around Say, which would count this line instead of keeping it once the
                    // log is full.
                    c.lines.push_back(std::string(kPrefix) + std::to_string(c.faultyFilesUnnamed) +
                                      " more lines about airport files not written\n");
                }
                index_->Finish();
                complete = true;
            }
        }
    } catch (...) {
        // Out of memory: no index, and a line that says so.
        try {
            lines.push_back(std::string(kPrefix) + "out of memory while reading; no runways this run\n");
        } catch (...) {
        }
        complete = false;
    }
    // Swapped in before finished_ is set, so the host's thread does not see the lines half
    // written.
    lines_.swap(lines);
    if (complete) published_.store(index_.get(), std::memory_order_release);
    finished_.store(true, std::memory_order_release);
}

// ---- The plugin's reader ------------------------------------------------------

namespace {

// Host thread only.
AirportReader reader;
// True when no lines wait to be written, as before the first start.
bool linesWritten = true;

void WriteLines() {
    for (const std::string& line : reader.Lines()) XPLMDebugString(line.c_str());
    linesWritten = true;
}

}  // namespace

void StartAirports() {
    linesWritten = true;
    // The system's own paths, in UTF-8, as the file calls take them: without
    // the feature macOS would give its legacy "Disk:Folder:" form.
    XPLMEnableFeature("XPLM_USE_NATIVE_PATHS", 1);
    char folder[512] = {};
    XPLMGetSystemPath(folder);
    folder[sizeof folder - 1] = '\0';
    // linesWritten is still true here, so the later calls write nothing.
    if (folder[0] == '\0') return;
    std::string path = folder;
    if (path.back() != '/' && path.back() != '\\') path += '/';
    linesWritten = false;
    if (!reader.Start(path)) WriteLines();
}

// The pointer holds until StopAirports frees the index, so fetch it anew instead of keeping it.
const AirportIndex* ReadyAirportIndex() {
    return reader.Index();
}

void LogAirports() {
    if (!linesWritten && reader.Finished()) WriteLines();
}

void StopAirports() {
    // Stop joins the thread, so the lines can be read even when it was ended in the middle of a
    // file.
    reader.Stop();
    if (!linesWritten) WriteLines();
}

}  // namespace vantorra
