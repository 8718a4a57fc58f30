/*
 * Holds the fixed list of host values the telemetry reads, looks up their handles, and turns the
 * host's byte data into strings. BindDatarefs walks kDatarefRows and fills datarefTable at the
 * same index, so a row's path, handle and types share one position. ReadDatarefString uses neither
 * table: its caller passes the handle and the byte limit. A handle that was not found can be
 * passed on as it is and gives an empty text.
 */
#include "telemetry/datarefs.h"

#include <algorithm>
#include <cstring>

namespace vantorra {

// Until BindDatarefs runs, each handle is null and each type mask 0, the same state a path the
// host lacks ends up in.
DatarefTable datarefTable;

// The order must match DatarefIndex, since rows are found by position alone: kLatitude is 5, so
// the latitude path is the sixth row. The compiler rejects a row too many, but one too few leaves
// a null path at the end, so change the enum, kDatarefCount and this list together.
const DatarefRow kDatarefRows[kDatarefCount] = {
    {"sim/aircraft/view/acf_ICAO", DatarefRead::Bytes, 40},
    {"sim/aircraft/view/acf_tailnum", DatarefRead::Bytes, 40},
    {"sim/aircraft/view/acf_descrip", DatarefRead::Bytes, 260},
    {"sim/aircraft/view/acf_author", DatarefRead::Bytes, 500},
    {"sim/aircraft/view/acf_livery_path", DatarefRead::Bytes, 1024},
    {"sim/flightmodel/position/latitude", DatarefRead::Double, 1},
    {"sim/flightmodel/position/longitude", DatarefRead::Double, 1},
    {"sim/flightmodel/position/elevation", DatarefRead::Double, 1},
    {"sim/flightmodel/position/y_agl", DatarefRead::Float, 1},
    {"sim/flightmodel/position/psi", DatarefRead::Float, 1},
    {"sim/flightmodel/position/hpath", DatarefRead::Float, 1},
    {"sim/flightmodel/position/indicated_airspeed", DatarefRead::Float, 1},
    {"sim/flightmodel/position/true_airspeed", DatarefRead::Float, 1},
    {"sim/flightmodel/position/groundspeed", DatarefRead::Float, 1},
    {"sim/flightmodel/misc/machno", DatarefRead::Float, 1},
    {"sim/flightmodel/position/vh_ind_fpm", DatarefRead::Float, 1},
    {"sim/flightmodel/position/theta", DatarefRead::Float, 1},
    {"sim/flightmodel/position/phi", DatarefRead::Float, 1},
    {"sim/flightmodel/failures/onground_any", DatarefRead::Int, 1},
    {"sim/flightmodel/engine/ENGN_running", DatarefRead::IntArray, 8},
    {"sim/time/paused", DatarefRead::Int, 1},
    {"sim/time/sim_speed", DatarefRead::Int, 1},
    {"sim/flightmodel2/gear/deploy_ratio", DatarefRead::FloatArray, 10},
    {"sim/flightmodel2/controls/flap_handle_deploy_ratio", DatarefRead::Float, 1},
    {"sim/flightmodel2/controls/speedbrake_ratio", DatarefRead::Float, 1},
    {"sim/flightmodel/controls/parkbrake", DatarefRead::Float, 1},
    {"sim/flightmodel2/engines/N1_percent", DatarefRead::FloatArray, 8},
    {"sim/cockpit2/engine/indicators/fuel_flow_kg_sec", DatarefRead::FloatArray, 8},
    {"sim/flightmodel/weight/m_total", DatarefRead::Float, 1},
    {"sim/flightmodel/weight/m_fuel_total", DatarefRead::Float, 1},
    {"sim/flightmodel/weight/m_fixed", DatarefRead::Float, 1},
    {"sim/cockpit2/engine/actuators/throttle_jet_rev_ratio", DatarefRead::FloatArray, 8},
    {"sim/cockpit2/radios/actuators/com1_frequency_hz_833", DatarefRead::Int, 1},
    {"sim/cockpit2/radios/actuators/com1_standby_frequency_hz_833", DatarefRead::Int, 1},
    {"sim/cockpit2/radios/actuators/com2_frequency_hz_833", DatarefRead::Int, 1},
    {"sim/cockpit2/radios/actuators/com2_standby_frequency_hz_833", DatarefRead::Int, 1},
    {"sim/cockpit/radios/transponder_code", DatarefRead::Int, 1},
    {"sim/operation/override/override_planepath", DatarefRead::IntArray, 1},
};

void BindDatarefs() {
    for (int i = 0; i < kDatarefCount; ++i) {
        const XPLMDataRef handle = XPLMFindDataRef(kDatarefRows[i].path);
        // Stored even when null, so that binding again replaces whatever an earlier call left in
        // the row.
        datarefTable.handles[i] = handle;
        // Asked once here rather than on every tick: a dataref's types do not
        // change while it exists, and a tick should cost only its reads.
        datarefTable.types[i] = handle != nullptr ? XPLMGetDataRefTypes(handle) : xplmType_Unknown;
    }
}

void ReadDatarefString(XPLMDataRef handle, std::int32_t maximum, std::string& text) {
    // A negative maximum must stop here: cast to size_t below, it would become an enormous length.
    if (handle == nullptr || maximum <= 0) {
        text.clear();
        return;
    }
    // Zeroed first, so that bytes the host leaves alone read as the end of
    // the text; within the capacity a sample keeps, this does not allocate.
    text.assign(static_cast<std::size_t>(maximum), '\0');
    const int got = XPLMGetDatab(handle, &text[0], 0, maximum);
    // Clearing also drops the zero bytes assigned above, which would otherwise remain as text of
    // maximum length.
    if (got <= 0) {
        text.clear();
        return;
    }
    // Never trust a count above what was asked for.
    const std::size_t written = std::min(static_cast<std::size_t>(got), text.size());
    const void* zero = std::memchr(text.data(), '\0', written);
    // This only ever shortens the text. With maximum 40 and a reported 40 bytes holding "B738" and
    // then zeros, the first zero is at offset 4 and four characters stay; with 4 reported and no
    // zero among them, the count itself gives the length.
    text.resize(zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - text.data()) : written);
}

// Starts from a new string on each call, so it lacks the reuse of storage that the other overload
// offers.
std::string ReadDatarefString(XPLMDataRef handle, std::int32_t maximum) {
    std::string text;
    ReadDatarefString(handle, maximum, text);
    return text;
}

}  // namespace vantorra
