#include "telemetry/operations.h"

#include <cmath>
#include <limits>

#include "telemetry/json.h"

// As in the sampler: 32-bit arithmetic with 32-bit constants, so that a
// member's digits are the same on every build.
#pragma GCC diagnostic error "-Wdouble-promotion"
#pragma GCC diagnostic error "-Wfloat-conversion"

namespace vantorra {

namespace {

constexpr float kKnotsPerMetreSecond = 1.94384f;

// What a row's value is: the read it is meant for when the host declares it.
enum class Want { Int, Float, FloatArray };

constexpr Want kWants[kOpsSourceCount] = {
    Want::Float, Want::Int, Want::Int,
    Want::Int, Want::Int, Want::Int, Want::Int, Want::Int,
    Want::Float, Want::Float, Want::Float, Want::Float, Want::Float,
    Want::Int, Want::Int, Want::Int,
    Want::Int, Want::Int, Want::Int, Want::Int,
    Want::Int, Want::Int, Want::Int, Want::FloatArray, Want::Int,
    Want::Int, Want::Int, Want::Int, Want::Float, Want::Float,
};

// The rows the UTC date is made from where the host has none of its own.
constexpr int kLocalDateRows[] = {kOpsLocalDay, kOpsLocalMonth, kOpsLocalDateDays, kOpsLocalTime, kOpsLongitude};

// The host read a bound row makes, chosen once at start.
enum class Read : std::int8_t { None, Int, Float, Double, FloatArray, IntArray };

struct Bound {
    XPLMDataRef handle = nullptr;
    Read read = Read::None;
    float scale = 1.0f;
    std::int8_t candidate = -1;
};

// Where the UTC date comes from, chosen once at start.
enum class DateSource : std::int8_t { None, Host, Local };

struct OperationsTable {
    Bound rows[kOpsSourceCount];
    bool found[kOpsSourceCount] = {};  // the host has one of the row's candidates
    TransponderMeaning meaning = TransponderMeaning::XPlane12;
    bool meaningFromVersion = false;
    DateSource date = DateSource::None;
};

OperationsTable table;

// Every version publishes its build number here, and it only grows: 11.x
// builds are below 120000, 12.x builds from it on. A dataref rather than the
// host's version call, which would be one more host call for the plugin to
// import, and a host without it would refuse to load the plugin for that.
constexpr const char* kInternalVersion = "sim/version/xplane_internal_version";
constexpr std::int32_t kFirstXPlane12Build = 120000;

// Paths X-Plane publishes from 12.0.0 on and never before, asked only where
// the host has no build number (or a senseless one): a host that has either
// means the transponder's integer as 12 does. A marker alone can mislead,
// as any plugin may publish a path of that name under 11.
constexpr const char* kXPlane12Markers[] = {
    "sim/aircraft/view/acf_ui_name",
    "sim/cockpit2/controls/flap_system_deploy_ratio",
};

// The host converts nothing, so a read of a kind it does not declare would
// give 0, which would pass for a true value: the row's own read when the host
// declares it (or nothing it knows of), else one it does declare.
Read ChooseRead(XPLMDataTypeID types, Want want) {
    constexpr XPLMDataTypeID kKnown =
        xplmType_Int | xplmType_Float | xplmType_Double | xplmType_FloatArray | xplmType_IntArray;
    const XPLMDataTypeID own = want == Want::Int     ? xplmType_Int
                               : want == Want::Float ? xplmType_Float
                                                     : xplmType_FloatArray;
    if ((types & own) != 0 || (types & kKnown) == 0) {
        return want == Want::Int ? Read::Int : want == Want::Float ? Read::Float : Read::FloatArray;
    }
    if (types & xplmType_Float) return Read::Float;
    if (types & xplmType_Double) return Read::Double;
    if (types & xplmType_Int) return Read::Int;
    if (types & xplmType_FloatArray) return Read::FloatArray;
    return Read::IntArray;
}

// One host read; not a number when the row is not bound.
float ReadValue(const Bound& b) {
    switch (b.read) {
        case Read::Int: return static_cast<float>(XPLMGetDatai(b.handle)) * b.scale;
        case Read::Float: return XPLMGetDataf(b.handle) * b.scale;
        case Read::Double: return static_cast<float>(XPLMGetDatad(b.handle)) * b.scale;
        case Read::FloatArray: {
            float v = 0.0f;
            XPLMGetDatavf(b.handle, &v, 0, 1);
            return v * b.scale;
        }
        case Read::IntArray: {
            int v = 0;
            XPLMGetDatavi(b.handle, &v, 0, 1);
            return static_cast<float>(v) * b.scale;
        }
        case Read::None: break;
    }
    return std::numeric_limits<float>::quiet_NaN();
}

// The integer rows are read as ints where the host declares them so, which
// a float could not hold exactly above 2^24; another kind is taken when it
// is a whole number in range.
Count ReadCount(const Bound& b) {
    if (b.read == Read::Int) return Count{true, XPLMGetDatai(b.handle)};
    const float v = ReadValue(b);
    if (!(v >= -2147483648.0f && v < 2147483648.0f) || v != std::trunc(v)) return Count{};
    return Count{true, static_cast<std::int32_t>(v)};
}

Flag ReadFlag(const Bound& b) {
    if (b.read == Read::Int) return XPLMGetDatai(b.handle) != 0 ? Flag::On : Flag::Off;
    const float v = ReadValue(b);
    if (v != v) return Flag::Unknown;
    return v != 0.0f ? Flag::On : Flag::Off;
}

// On when any element of the array is above the threshold: any door open
// more than a tenth, any landing light's switch not off. One host read.
Flag ReadAnyAbove(const Bound& b, float above) {
    if (b.read != Read::FloatArray) {
        const float v = ReadValue(b);
        if (v != v) return Flag::Unknown;
        return v > above ? Flag::On : Flag::Off;
    }
    float ratios[kOpsMaxDoors] = {};
    int got = XPLMGetDatavf(b.handle, ratios, 0, kOpsMaxDoors);
    if (got > kOpsMaxDoors) got = kOpsMaxDoors;
    for (int i = 0; i < got; ++i) {
        if (ratios[i] > above) return Flag::On;
    }
    return Flag::Off;
}

// Days of each month in a year without a 29th of February, and the most a
// local date may show (a host may show the 29th).
constexpr std::int32_t kCommonYearDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr std::int32_t kMostDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Day of the year as local_date_days counts it (0 for 1 January) to month
// and day, in a common year; 365, which only a leap year has, is 31 December.
bool DateFromDayOfYear(std::int32_t n, std::int32_t& day, std::int32_t& month) {
    if (n < 0 || n > 365) return false;
    if (n == 365) n = 364;
    std::int32_t m = 0;
    while (n >= kCommonYearDays[m]) n -= kCommonYearDays[m++];
    month = m + 1;
    day = n + 1;
    return true;
}

void AppendFlag(std::string& out, Flag flag) {
    if (flag == Flag::On) {
        out.append("true", 4);
    } else if (flag == Flag::Off) {
        out.append("false", 5);
    } else {
        out.append("null", 4);
    }
}

void AppendCount(std::string& out, Count count) {
    if (!count.known) {
        out.append("null", 4);
        return;
    }
    AppendInteger(out, count.value);
}

// Keys with their commas (about 400 bytes), 18 flags, counts and words at
// most 11 bytes, five numbers at most 45: well within this.
constexpr std::size_t kOperationsPartMax = 1024;

}  // namespace

const OperationsRow kOperationsRows[kOpsSourceCount] = {
    {{{"sim/time/zulu_time_sec", 1.0f}}},
    // The UTC date, 12.1.0 only; current_day and current_month are the date
    // where the aircraft is, which is another day for hours of every day
    // wherever the time zone is not UTC's.
    {{{"sim/cockpit2/clock_timer/zulu_day", 1.0f}}},
    {{{"sim/cockpit2/clock_timer/zulu_month", 1.0f}}},
    // The switches of the cockpit2 family first, the older electrical ones
    // where a host lacks them.
    {{{"sim/cockpit2/switches/beacon_on", 1.0f}, {"sim/cockpit/electrical/beacon_lights_on", 1.0f}}},
    // Every landing light's switch first: landing_lights_on is the first
    // light only, and an aircraft with several lights (or an add-on that
    // writes only the array) would read off with its lights on.
    {{{"sim/cockpit2/switches/landing_lights_switch", 1.0f},
      {"sim/cockpit2/switches/landing_lights_on", 1.0f},
      {"sim/cockpit/electrical/landing_lights_on", 1.0f}}},
    {{{"sim/cockpit2/switches/navigation_lights_on", 1.0f}, {"sim/cockpit/electrical/nav_lights_on", 1.0f}}},
    {{{"sim/cockpit2/switches/strobe_lights_on", 1.0f}, {"sim/cockpit/electrical/strobe_lights_on", 1.0f}}},
    {{{"sim/cockpit2/switches/taxi_light_on", 1.0f}, {"sim/cockpit/electrical/taxi_light_on", 1.0f}}},
    // The wind at the aircraft: from 12.0.8 the weather's "now" values, which
    // replace the older ones; never sim/weather/aircraft/wind_*, whose 13
    // elements are layers. Both speeds hold metres per second, whatever the
    // older one's name says.
    {{{"sim/weather/aircraft/wind_now_direction_degt", 1.0f}, {"sim/weather/wind_direction_degt", 1.0f}}},
    {{{"sim/weather/aircraft/wind_now_speed_msc", kKnotsPerMetreSecond},
      {"sim/weather/wind_speed_kt", kKnotsPerMetreSecond}}},
    {{{"sim/weather/aircraft/temperature_ambient_deg_c", 1.0f}, {"sim/weather/temperature_ambient_c", 1.0f}}},
    // The pilot's own setting and instrument. h_ind is no fallback: 11.x
    // labels it metres, and every version has the instrument.
    {{{"sim/cockpit2/gauges/actuators/barometer_setting_in_hg_pilot", 1.0f}}},
    {{{"sim/cockpit2/gauges/indicators/altitude_ft_pilot", 1.0f}}},
    // Engaged is the servos flying the aircraft, a flight director alone is
    // not.
    {{{"sim/cockpit2/autopilot/servos_on", 1.0f}, {"sim/cockpit2/autopilot/autopilot_on", 1.0f}}},
    {{{"sim/cockpit2/autopilot/autothrottle_on", 1.0f}}},
    {{{"sim/cockpit2/radios/actuators/transponder_mode", 1.0f}, {"sim/cockpit/radios/transponder_mode", 1.0f}}},
    {{{"sim/flightmodel/failures/over_vne", 1.0f}}},
    {{{"sim/flightmodel/failures/over_vfe", 1.0f}}},
    {{{"sim/flightmodel/failures/over_vle", 1.0f}}},
    {{{"sim/cockpit2/annunciators/stall_warning", 1.0f}}},
    {{{"sim/flightmodel2/misc/has_crashed", 1.0f}}},
    {{{"sim/time/is_in_replay", 1.0f}}},
    {{{"sim/aircraft/engine/acf_num_engines", 1.0f}}},
    {{{"sim/flightmodel2/misc/door_open_ratio", 1.0f}}},
    {{{"sim/aircraft/overflow/pushback_attached", 1.0f}}},
    {{{"sim/cockpit2/clock_timer/current_day", 1.0f}}},
    {{{"sim/cockpit2/clock_timer/current_month", 1.0f}}},
    {{{"sim/time/local_date_days", 1.0f}}},
    {{{"sim/time/local_time_sec", 1.0f}}},
    {{{"sim/flightmodel/position/longitude", 1.0f}}},
};

void BindOperations() {
    table = OperationsTable();
    for (int i = 0; i < kOpsSourceCount; ++i) {
        for (int c = 0; c < kOpsMaxCandidates; ++c) {
            const OperationsCandidate& candidate = kOperationsRows[i].candidates[c];
            if (candidate.path == nullptr) break;
            const XPLMDataRef handle = XPLMFindDataRef(candidate.path);
            if (handle == nullptr) continue;
            Bound& b = table.rows[i];
            b.handle = handle;
            b.read = ChooseRead(XPLMGetDataRefTypes(handle), kWants[i]);
            b.scale = candidate.scale;
            b.candidate = static_cast<std::int8_t>(c);
            table.found[i] = true;
            break;
        }
    }

    // The date's rows stay bound only where the date is made from them, so
    // that a tick reads nothing it does not use.
    Bound* r = table.rows;
    auto bound = [r](int i) { return r[i].handle != nullptr; };
    if (bound(kOpsZuluDay) && bound(kOpsZuluMonth)) {
        table.date = DateSource::Host;
    } else if (bound(kOpsZuluTime) && bound(kOpsLocalTime) &&
               ((bound(kOpsLocalDay) && bound(kOpsLocalMonth)) || bound(kOpsLocalDateDays))) {
        table.date = DateSource::Local;
    }
    if (table.date != DateSource::Host) r[kOpsZuluDay] = r[kOpsZuluMonth] = Bound();
    if (table.date != DateSource::Local) {
        for (int i : kLocalDateRows) r[i] = Bound();
    } else if (bound(kOpsLocalDay) && bound(kOpsLocalMonth)) {
        r[kOpsLocalDateDays] = Bound();
    } else {
        r[kOpsLocalDay] = r[kOpsLocalMonth] = Bound();
    }

    table.meaning = TransponderMeaning::XPlane11;
    Count build;
    if (const XPLMDataRef handle = XPLMFindDataRef(kInternalVersion)) {
        Bound version;
        version.handle = handle;
        version.read = ChooseRead(XPLMGetDataRefTypes(handle), Want::Int);
        build = ReadCount(version);
    }
    if (build.known && build.value > 0) {
        table.meaningFromVersion = true;
        table.meaning = build.value >= kFirstXPlane12Build ? TransponderMeaning::XPlane12 : TransponderMeaning::XPlane11;
        return;
    }
    for (const char* path : kXPlane12Markers) {
        if (XPLMFindDataRef(path) != nullptr) {
            table.meaning = TransponderMeaning::XPlane12;
            break;
        }
    }
}

TransponderMeaning BoundTransponderMeaning() { return table.meaning; }
bool BoundMeaningFromVersion() { return table.meaningFromVersion; }

int BoundOperationsCandidate(int source) {
    if (source < 0 || source >= kOpsSourceCount) return -1;
    return table.rows[source].candidate;
}

void ForEachMissingOperationsDataref(void (*log)(const char* path)) {
    for (int i = 0; i < kOpsSourceCount; ++i) {
        if (table.found[i]) continue;
        // The date's sources are named only where the date is null: a host
        // without the UTC date has the local one, and 12.1.0 needs no local
        // date. The longitude only settles an offset of 10 hours or more.
        const bool dateRow = i == kOpsZuluDay || i == kOpsZuluMonth || i == kOpsLocalDay || i == kOpsLocalMonth ||
                             i == kOpsLocalDateDays || i == kOpsLocalTime;
        if (i == kOpsLongitude || (dateRow && table.date != DateSource::None)) continue;
        for (const OperationsCandidate& candidate : kOperationsRows[i].candidates) {
            if (candidate.path != nullptr) log(candidate.path);
        }
    }
}

const char* TransponderModeText(std::int32_t code, TransponderMeaning meaning) {
    static const char* const k11[] = {"off", "standby", "on", "test"};
    static const char* const k12[] = {"off", "standby", "on", "alt", "test", "ground", "ta_only", "ta_ra"};
    if (meaning == TransponderMeaning::XPlane11) {
        return code >= 0 && code < 4 ? k11[code] : nullptr;
    }
    return code >= 0 && code < 8 ? k12[code] : nullptr;
}

bool UtcDateFromLocal(std::int32_t localDay, std::int32_t localMonth, float localSeconds, float utcSeconds,
                      float longitude, Count& day, Count& month) {
    if (localMonth < 1 || localMonth > 12 || localDay < 1 || localDay > kMostDays[localMonth - 1]) return false;
    if (!std::isfinite(localSeconds) || !std::isfinite(utcSeconds)) return false;
    // The clocks run together, so the local clock minus UTC's is the zone's
    // offset less a day where the local date is a day ahead, plus a day
    // where it is behind. Of the leads (1, 0, -1 days) that give an offset
    // within 14 hours, a minute's slack for the floats, two remain where it
    // may be 10 hours or more: the zones follow the longitude's 15 degrees
    // an hour closely enough there to tell +12 from -12 (New Zealand and
    // Hawaii both come out right; only the islands that keep +13 and +14
    // east of the date line do not).
    constexpr float kDay = 86400.0f;
    constexpr float kMostOffset = 14.0f * 3600.0f + 60.0f;
    const float solar = std::isfinite(longitude) ? longitude * 240.0f : 0.0f;
    const float difference = localSeconds - utcSeconds;
    int lead = 0;
    float nearest = std::numeric_limits<float>::infinity();
    for (int candidate = 1; candidate >= -1; --candidate) {
        const float offset = difference + kDay * static_cast<float>(candidate);
        if (offset < -kMostOffset || offset > kMostOffset) continue;
        const float distance = std::fabs(offset - solar);
        if (distance < nearest) {
            nearest = distance;
            lead = candidate;
        }
    }
    if (!(nearest < std::numeric_limits<float>::infinity())) return false;

    // X-Plane has no year, so whether a 29th of February lies between the
    // two dates is unknown. The calendar taken is a common year's, right
    // three years in four: the day before 1 March is the 28th and the day
    // after the 28th is 1 March, dates that exist in every year, where the
    // 29th in a common year would be a day a logbook cannot hold. A local
    // 29th that the host shows is its own and stays the 29th.
    std::int32_t d = localDay, m = localMonth;
    if (lead == 1) {
        if (d > 1) {
            --d;
        } else {
            m = m == 1 ? 12 : m - 1;
            d = kCommonYearDays[m - 1];
        }
    } else if (lead == -1) {
        if (d < kCommonYearDays[m - 1]) {
            ++d;
        } else {
            m = m == 12 ? 1 : m + 1;
            d = 1;
        }
    }
    day = Count{true, d};
    month = Count{true, m};
    return true;
}

void SampleOperations(OperationsSample& s) {
    const Bound* r = table.rows;
    s.zulu_time_sec = ReadValue(r[kOpsZuluTime]);
    s.zulu_day = Count{};
    s.zulu_month = Count{};
    if (table.date == DateSource::Host) {
        s.zulu_day = ReadCount(r[kOpsZuluDay]);
        s.zulu_month = ReadCount(r[kOpsZuluMonth]);
    } else if (table.date == DateSource::Local) {
        Count localDay, localMonth;
        if (r[kOpsLocalDay].handle != nullptr) {
            localDay = ReadCount(r[kOpsLocalDay]);
            localMonth = ReadCount(r[kOpsLocalMonth]);
        } else {
            const Count n = ReadCount(r[kOpsLocalDateDays]);
            localDay.known = localMonth.known =
                n.known && DateFromDayOfYear(n.value, localDay.value, localMonth.value);
        }
        const float local = ReadValue(r[kOpsLocalTime]);
        const float longitude = ReadValue(r[kOpsLongitude]);
        if (localDay.known && localMonth.known) {
            UtcDateFromLocal(localDay.value, localMonth.value, local, s.zulu_time_sec, longitude, s.zulu_day,
                             s.zulu_month);
        }
    }
    s.beacon_light = ReadFlag(r[kOpsBeacon]);
    // Any light's switch not off: half (0.5) lights it too.
    s.landing_lights = r[kOpsLanding].read == Read::FloatArray ? ReadAnyAbove(r[kOpsLanding], 0.0f)
                                                               : ReadFlag(r[kOpsLanding]);
    s.nav_lights = ReadFlag(r[kOpsNav]);
    s.strobe_lights = ReadFlag(r[kOpsStrobe]);
    s.taxi_light = ReadFlag(r[kOpsTaxi]);
    s.wind_dir_deg = ReadValue(r[kOpsWindDirection]);
    s.wind_speed_kts = ReadValue(r[kOpsWindSpeed]);
    s.oat_c = ReadValue(r[kOpsOutsideAir]);
    s.altimeter_inhg = ReadValue(r[kOpsAltimeterSetting]);
    s.indicated_alt_ft = ReadValue(r[kOpsIndicatedAltitude]);
    s.autopilot_on = ReadFlag(r[kOpsAutopilot]);
    s.autothrottle_on = ReadFlag(r[kOpsAutothrottle]);
    const Count mode = ReadCount(r[kOpsTransponderMode]);
    s.transponder_mode = mode.known ? TransponderModeText(mode.value, table.meaning) : nullptr;
    // Known when the host has any of the three; on when any is.
    s.overspeed = Flag::Unknown;
    for (int i : {kOpsOverVne, kOpsOverVfe, kOpsOverVle}) {
        const Flag f = ReadFlag(r[i]);
        if (f == Flag::On || (f == Flag::Off && s.overspeed == Flag::Unknown)) s.overspeed = f;
    }
    s.stall_warning = ReadFlag(r[kOpsStallWarning]);
    s.crashed = ReadFlag(r[kOpsCrashed]);
    s.in_replay = ReadFlag(r[kOpsReplay]);
    s.engine_count = ReadCount(r[kOpsEngineCount]);
    s.doors_open = r[kOpsDoors].read == Read::None ? Flag::Unknown : ReadAnyAbove(r[kOpsDoors], 0.1f);
    s.pushback = ReadFlag(r[kOpsPushback]);
}

void AppendOperationsMembers(const OperationsSample& s, std::string& out) {
    // The extended text always ends in its closing brace; these members go
    // in front of it.
    if (!out.empty() && out.back() == '}') out.pop_back();
    out.reserve(out.size() + kOperationsPartMax + 1);
    out.append(",\"zulu_time_sec\":");
    AppendFixed(out, s.zulu_time_sec, 1);
    out.append(",\"zulu_day\":");
    AppendCount(out, s.zulu_day);
    out.append(",\"zulu_month\":");
    AppendCount(out, s.zulu_month);
    out.append(",\"beacon_light\":");
    AppendFlag(out, s.beacon_light);
    out.append(",\"landing_lights\":");
    AppendFlag(out, s.landing_lights);
    out.append(",\"nav_lights\":");
    AppendFlag(out, s.nav_lights);
    out.append(",\"strobe_lights\":");
    AppendFlag(out, s.strobe_lights);
    out.append(",\"taxi_light\":");
    AppendFlag(out, s.taxi_light);
    out.append(",\"wind_dir_deg\":");
    AppendFixed(out, s.wind_dir_deg, 0);
    out.append(",\"wind_speed_kts\":");
    AppendFixed(out, s.wind_speed_kts, 1);
    out.append(",\"oat_c\":");
    AppendFixed(out, s.oat_c, 1);
    out.append(",\"altimeter_inhg\":");
    AppendFixed(out, s.altimeter_inhg, 2);
    out.append(",\"indicated_alt_ft\":");
    AppendFixed(out, s.indicated_alt_ft, 0);
    out.append(",\"autopilot_on\":");
    AppendFlag(out, s.autopilot_on);
    out.append(",\"autothrottle_on\":");
    AppendFlag(out, s.autothrottle_on);
    out.append(",\"transponder_mode\":");
    if (s.transponder_mode != nullptr) {
        // The fixed words need no escaping.
        out.push_back('"');
        out.append(s.transponder_mode);
        out.push_back('"');
    } else {
        out.append("null", 4);
    }
    out.append(",\"overspeed\":");
    AppendFlag(out, s.overspeed);
    out.append(",\"stall_warning\":");
    AppendFlag(out, s.stall_warning);
    out.append(",\"crashed\":");
    AppendFlag(out, s.crashed);
    out.append(",\"in_replay\":");
    AppendFlag(out, s.in_replay);
    out.append(",\"engine_count\":");
    AppendCount(out, s.engine_count);
    out.append(",\"doors_open\":");
    AppendFlag(out, s.doors_open);
    out.append(",\"pushback\":");
    AppendFlag(out, s.pushback);
    out.push_back('}');
}

}  // namespace vantorra
