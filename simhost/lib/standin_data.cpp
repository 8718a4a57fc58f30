// The stand-in's datarefs and the XPLM data calls, with the real host's rules:
// a read of a kind the dataref does not declare gives 0 and writes nothing (no
// conversion), array and byte reads copy at most what was asked from the
// offset and return how many they copied, a null buffer asks for the size.
#include <algorithm>
#include <cstdio>
#include <charconv>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "standin.h"
#include "xplm.h"

namespace standin {

// The facts file, xplane_datarefs.tsv, embedded at build time (see
// CMakeLists.txt), so that the program needs no file beside it.
extern const char kXPlaneDatarefsTsv[];
extern const char kTestAirportsDat[];

namespace {

struct Dataref {
    std::string path;
    XPLMDataTypeID types = 0;
    int i = 0;
    float f = 0.0f;
    double d = 0.0;
    std::vector<int> vi;
    std::vector<float> vf;
    std::string b;
    // The length of the arrays and the byte data when the host fixes it (a
    // byte[40] or a float[16]); 0 when they take the length of what is set.
    std::size_t fixedSize = 0;
    // Reads of this dataref, of any kind, since the last reset of the counters.
    long reads = 0;
    // False once ResetDatarefs has run: the record stays, its handle reads as unknown.
    bool live = true;
};

// Records are never freed, so a handle is never reused for another dataref:
// a handle kept across ResetDatarefs reads as unknown, as it should, and not
// as whatever was published later at the same address.
std::deque<Dataref> records;
std::unordered_map<std::string, Dataref*> byPath;
ReadCounts counts;

// Every handle the stand-in gives out is the address of a record, and records
// are never freed, so a flag in the record tells a stale handle. That keeps a
// read as cheap as the simulator's own, which is what the benchmarks of
// callbacks that read every frame are measured through.
Dataref* Live(XPLMDataRef handle) {
    Dataref* r = static_cast<Dataref*>(handle);
    return r != nullptr && r->live ? r : nullptr;
}

// A read call on a handle: counted by kind always, and by dataref when the
// handle is one. Returns the dataref, or null for an unknown or stale handle.
Dataref* Read(XPLMDataRef handle, long* kindCount) {
    ++*kindCount;
    Dataref* r = Live(handle);
    if (r != nullptr) ++r->reads;
    return r;
}

Dataref* ByPath(const std::string& path) {
    const auto it = byPath.find(path);
    return it == byPath.end() ? nullptr : it->second;
}

void ZeroValues(Dataref& r, std::size_t fixedSize) {
    r.i = 0;
    r.f = 0.0f;
    r.d = 0.0;
    r.fixedSize = fixedSize;
    r.vi.assign(fixedSize, 0);
    r.vf.assign(fixedSize, 0.0f);
    r.b.assign(fixedSize, '\0');
}

XPLMDataRef PublishSized(const std::string& path, XPLMDataTypeID types, std::size_t fixedSize) {
    Dataref* r = ByPath(path);
    if (r == nullptr) {
        records.emplace_back();
        r = &records.back();
        r->path = path;
        byPath[path] = r;
    }
    r->types = types;
    ZeroValues(*r, fixedSize);
    return r;
}

// A fixed-length array keeps its length: values fill it from element 0, the
// rest become 0, and what does not fit is dropped.
template <typename T, typename Container>
void Store(Container& target, std::size_t fixedSize, const T* values, std::size_t count) {
    if (fixedSize == 0) {
        target.assign(values, values + count);
        return;
    }
    target.assign(fixedSize, T());
    std::copy(values, values + std::min(count, fixedSize), target.begin());
}

template <typename T>
int CopyOut(const T* data, std::size_t size, T* out, int offset, int max) {
    if (out == nullptr) return static_cast<int>(size);
    if (offset < 0 || max <= 0 || static_cast<std::size_t>(offset) >= size) return 0;
    const std::size_t n = std::min(static_cast<std::size_t>(max), size - static_cast<std::size_t>(offset));
    std::copy(data + offset, data + offset + n, out);
    return static_cast<int>(n);
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The whole text must be the number; from_chars reads no locale.
template <typename T>
bool Parse(std::string_view text, T* value) {
    text = Trim(text);
    if (text.empty()) return false;
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), *value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

template <typename T>
bool ParseList(std::string_view text, std::vector<T>* values) {
    values->clear();
    if (Trim(text).empty()) return true;
    for (;;) {
        const std::size_t comma = text.find(',');
        T v{};
        if (!Parse(text.substr(0, comma), &v)) return false;
        values->push_back(v);
        if (comma == std::string_view::npos) return true;
        text.remove_prefix(comma + 1);
    }
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> cells;
    for (;;) {
        const std::size_t tab = line.find('\t');
        cells.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return cells;
        line.remove_prefix(tab + 1);
    }
}

// "xp12.1.0" heads the column of version "12.1.0".
std::vector<std::string> VersionColumns(const std::vector<std::string_view>& header) {
    std::vector<std::string> versions;
    for (std::size_t i = 1; i < header.size() && header[i].rfind("xp", 0) == 0; ++i) {
        versions.emplace_back(header[i].substr(2));
    }
    return versions;
}

// Calls row(path, cells) for each dataref line, with the header's cells first.
template <typename F>
void ForEachLine(F row) {
    std::string_view text = kXPlaneDatarefsTsv;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        row(SplitTabs(line));
    }
}

}  // namespace

const char* XPlaneDatarefsText() { return kXPlaneDatarefsTsv; }

const char* TestAirportsText() { return kTestAirportsDat; }

bool ParseXPlaneType(const std::string& cell, XPLMDataTypeID* types, std::size_t* size) {
    std::string_view kind = cell;
    std::size_t count = 0;
    bool array = false;
    const std::size_t open = kind.find('[');
    if (open != std::string_view::npos) {
        if (kind.back() != ']') return false;
        const std::string_view digits = kind.substr(open + 1, kind.size() - open - 2);
        kind = kind.substr(0, open);
        array = true;
        if (!digits.empty()) {
            const std::from_chars_result r = std::from_chars(digits.data(), digits.data() + digits.size(), count);
            if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || count == 0) return false;
        }
    }
    if (kind == "byte" && array) {
        *types = xplmType_Data;  // byte[] is data of varying length
    } else if (kind == "float" && array && count > 0) {
        *types = xplmType_FloatArray;
    } else if (kind == "int" && array && count > 0) {
        *types = xplmType_IntArray;
    } else if (!array && (kind == "float" || kind == "int" || kind == "double")) {
        *types = kind == "float" ? xplmType_Float : kind == "int" ? xplmType_Int : xplmType_Double;
    } else {
        return false;
    }
    *size = count;
    return true;
}

std::vector<std::string> XPlaneVersions() {
    std::vector<std::string> versions;
    bool header = true;
    ForEachLine([&](const std::vector<std::string_view>& cells) {
        if (header) versions = VersionColumns(cells);
        header = false;
    });
    return versions;
}

std::vector<DeclaredDataref> XPlaneDatarefs(const std::string& version) {
    std::vector<DeclaredDataref> declared;
    std::size_t column = 0;
    bool header = true;
    ForEachLine([&](const std::vector<std::string_view>& cells) {
        if (header) {
            const std::vector<std::string> versions = VersionColumns(cells);
            const auto it = std::find(versions.begin(), versions.end(), version);
            if (it != versions.end()) column = static_cast<std::size_t>(it - versions.begin()) + 1;
            header = false;
            return;
        }
        if (column == 0 || column >= cells.size() || cells[column] == "-") return;
        DeclaredDataref d;
        d.path = std::string(cells[0]);
        // A cell the stand-in cannot read is left out rather than guessed at;
        // the facts file's test reads every cell.
        if (ParseXPlaneType(std::string(cells[column]), &d.types, &d.size)) declared.push_back(d);
    });
    return declared;
}

XPLMDataRef Publish(const std::string& path, XPLMDataTypeID types) {
    return PublishSized(path, types, 0);
}

void ResetDatarefs() {
    byPath.clear();
    for (Dataref& r : records) r.live = false;
    ResetReadCounts();
}

bool PublishXPlaneDatarefs(const std::string& version) {
    const std::vector<DeclaredDataref> declared = XPlaneDatarefs(version);
    for (const DeclaredDataref& d : declared) PublishSized(d.path, d.types, d.size);
    SetInt("sim/version/xplane_internal_version", XPlaneBuildNumber(version));
    return !declared.empty();
}

int XPlaneBuildNumber(const std::string& version) {
    // "11.40" and "12.0.8": the major version, then the minor digits, the
    // three-part form's two digits run together as X-Plane 12 names them.
    int major = 0, minor = 0, patch = 0;
    char dot1 = 0, dot2 = 0;
    const int parts = std::sscanf(version.c_str(), "%d%c%d%c%d", &major, &dot1, &minor, &dot2, &patch);
    if (parts < 3 || dot1 != '.' || major < 10 || major > 99 || minor < 0) return 0;
    int digits = 0;
    if (parts == 5 && dot2 == '.') {
        if (minor > 9 || patch < 0 || patch > 9) return 0;
        digits = minor * 10 + patch;
    } else if (parts == 3) {
        if (minor > 99) return 0;
        digits = minor;
    } else {
        return 0;
    }
    return (major * 100 + digits) * 100 + 1;
}

void PublishXPlane12Datarefs() {
    PublishXPlaneDatarefs(kNewestXPlane);
}

bool SetInt(const std::string& path, int value) {
    Dataref* r = ByPath(path);
    if (r == nullptr) return false;
    r->i = value;
    return true;
}

bool SetFloat(const std::string& path, float value) {
    Dataref* r = ByPath(path);
    if (r == nullptr) return false;
    r->f = value;
    return true;
}

bool SetDouble(const std::string& path, double value) {
    Dataref* r = ByPath(path);
    if (r == nullptr) return false;
    r->d = value;
    return true;
}

bool SetFloatArray(const std::string& path, const std::vector<float>& values) {
    Dataref* r = ByPath(path);
    if (r == nullptr) return false;
    Store(r->vf, r->fixedSize, values.data(), values.size());
    return true;
}

bool SetIntArray(const std::string& path, const std::vector<int>& values) {
    Dataref* r = ByPath(path);
    if (r == nullptr) return false;
    Store(r->vi, r->fixedSize, values.data(), values.size());
    return true;
}

bool SetBytes(const std::string& path, const std::string& bytes) {
    Dataref* r = ByPath(path);
    if (r == nullptr) return false;
    Store(r->b, r->fixedSize, bytes.data(), bytes.size());
    return true;
}

bool SetFromText(const std::string& path, const std::string& text) {
    Dataref* r = ByPath(path);
    if (r == nullptr) return false;
    // Every declared kind is parsed before any is stored, so a text that does
    // not fit one of them changes nothing.
    int i = 0;
    float f = 0.0f;
    double d = 0.0;
    std::vector<int> vi;
    std::vector<float> vf;
    const XPLMDataTypeID t = r->types;
    if ((t & (xplmType_Int | xplmType_Float | xplmType_Double | xplmType_IntArray |
              xplmType_FloatArray | xplmType_Data)) == 0) {
        return false;
    }
    if ((t & xplmType_Int) && !Parse(text, &i)) return false;
    if ((t & xplmType_Float) && !Parse(text, &f)) return false;
    if ((t & xplmType_Double) && !Parse(text, &d)) return false;
    if ((t & xplmType_IntArray) && !ParseList(text, &vi)) return false;
    if ((t & xplmType_FloatArray) && !ParseList(text, &vf)) return false;
    if (t & xplmType_Int) r->i = i;
    if (t & xplmType_Float) r->f = f;
    if (t & xplmType_Double) r->d = d;
    if (t & xplmType_IntArray) Store(r->vi, r->fixedSize, vi.data(), vi.size());
    if (t & xplmType_FloatArray) Store(r->vf, r->fixedSize, vf.data(), vf.size());
    if (t & xplmType_Data) Store(r->b, r->fixedSize, text.data(), text.size());
    return true;
}

ReadCounts GetReadCounts() { return counts; }

void ResetReadCounts() {
    counts = ReadCounts();
    for (Dataref& r : records) r.reads = 0;
}

long ReadsOf(const std::string& path) {
    const Dataref* r = ByPath(path);
    return r != nullptr ? r->reads : 0;
}

std::vector<std::pair<std::string, long>> ReadsByPath() {
    std::vector<std::pair<std::string, long>> read;
    for (const auto& entry : byPath) {
        if (entry.second->reads > 0) read.emplace_back(entry.first, entry.second->reads);
    }
    std::sort(read.begin(), read.end());
    return read;
}

}  // namespace standin

using standin::counts;

extern "C" {

XPLMDataRef XPLMFindDataRef(const char* inDataRefName) {
    ++counts.find;
    if (inDataRefName == nullptr) return nullptr;
    return standin::ByPath(inDataRefName);
}

XPLMDataTypeID XPLMGetDataRefTypes(XPLMDataRef inDataRef) {
    ++counts.types;
    const standin::Dataref* r = standin::Live(inDataRef);
    return r == nullptr ? xplmType_Unknown : r->types;
}

int XPLMGetDatai(XPLMDataRef inDataRef) {
    const standin::Dataref* r = standin::Read(inDataRef, &counts.i);
    return r != nullptr && (r->types & xplmType_Int) ? r->i : 0;
}

float XPLMGetDataf(XPLMDataRef inDataRef) {
    const standin::Dataref* r = standin::Read(inDataRef, &counts.f);
    return r != nullptr && (r->types & xplmType_Float) ? r->f : 0.0f;
}

double XPLMGetDatad(XPLMDataRef inDataRef) {
    const standin::Dataref* r = standin::Read(inDataRef, &counts.d);
    return r != nullptr && (r->types & xplmType_Double) ? r->d : 0.0;
}

int XPLMGetDatavi(XPLMDataRef inDataRef, int* outValues, int inOffset, int inMax) {
    const standin::Dataref* r = standin::Read(inDataRef, &counts.vi);
    if (r == nullptr || !(r->types & xplmType_IntArray)) return 0;
    return standin::CopyOut(r->vi.data(), r->vi.size(), outValues, inOffset, inMax);
}

int XPLMGetDatavf(XPLMDataRef inDataRef, float* outValues, int inOffset, int inMax) {
    const standin::Dataref* r = standin::Read(inDataRef, &counts.vf);
    if (r == nullptr || !(r->types & xplmType_FloatArray)) return 0;
    return standin::CopyOut(r->vf.data(), r->vf.size(), outValues, inOffset, inMax);
}

int XPLMGetDatab(XPLMDataRef inDataRef, void* outValue, int inOffset, int inMaxBytes) {
    const standin::Dataref* r = standin::Read(inDataRef, &counts.b);
    if (r == nullptr || !(r->types & xplmType_Data)) return 0;
    return standin::CopyOut(r->b.data(), r->b.size(), static_cast<char*>(outValue), inOffset, inMaxBytes);
}

}  // extern "C"
