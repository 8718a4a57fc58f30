#include "telemetry/datarefs.h"

#include <cstring>

namespace vantorra {

DatarefTable datarefTable;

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
    {"sim/flightmodel/position/Mach_number", DatarefRead::Float, 1},
    {"sim/flightmodel/position/vh_ind_fpm", DatarefRead::Float, 1},
    {"sim/flightmodel/position/theta", DatarefRead::Float, 1},
    {"sim/flightmodel/position/phi", DatarefRead::Float, 1},
    {"sim/flightmodel/failures/onground_any", DatarefRead::Int, 1},
    {"sim/flightmodel/engine/ENGN_running", DatarefRead::IntArray, 8},
    {"sim/time/paused", DatarefRead::Int, 1},
    {"sim/time/sim_speed", DatarefRead::Float, 1},
    {"sim/flightmodel2/gear/deploy_ratio", DatarefRead::FloatArray, 10},
    {"sim/flightmodel2/controls/flap_system_deploy_ratio", DatarefRead::Float, 1},
    {"sim/flightmodel2/controls/spoiler_ratio", DatarefRead::Float, 1},
    {"sim/flightmodel/controls/parkbrake", DatarefRead::Float, 1},
    {"sim/flightmodel2/engines/N1_percent", DatarefRead::FloatArray, 8},
    {"sim/cockpit2/engine/indicators/fuel_flow_kg_sec", DatarefRead::FloatArray, 8},
    {"sim/flightmodel/weight/m_total", DatarefRead::Float, 1},
    {"sim/flightmodel/weight/m_fuel_total", DatarefRead::Float, 1},
    {"sim/flightmodel/weight/m_fixed", DatarefRead::Float, 1},
    {"sim/cockpit2/engine/actuators/throttle_ratio", DatarefRead::FloatArray, 8},
    {"sim/cockpit/radios/com1_freq_hz", DatarefRead::Float, 1},
    {"sim/cockpit/radios/com1_stdby_freq_hz", DatarefRead::Float, 1},
    {"sim/cockpit/radios/com2_freq_hz", DatarefRead::Float, 1},
    {"sim/cockpit/radios/com2_stdby_freq_hz", DatarefRead::Float, 1},
    {"sim/cockpit/radios/transponder_code", DatarefRead::Int, 1},
    {"sim/operation/override/override_planepath", DatarefRead::Int, 1},
};

void BindDatarefs() {
    for (int i = 0; i < kDatarefCount; ++i) {
        const XPLMDataRef handle = XPLMFindDataRef(kDatarefRows[i].path);
        datarefTable.handles[i] = handle;
        // Asked once here rather than on every tick: a dataref's types do not
        // change while it exists, and a tick should cost only its reads.
        datarefTable.types[i] = handle != nullptr ? XPLMGetDataRefTypes(handle) : xplmType_Unknown;
    }
}

std::string ReadDatarefString(XPLMDataRef handle, std::int32_t maximum) {
    if (handle == nullptr || maximum <= 0) return std::string();
    // The host writes straight into the text's own bytes, so the one buffer
    // is also the result; it is cut down to the text afterwards.
    std::string text(static_cast<std::size_t>(maximum), '\0');
    const int got = XPLMGetDatab(handle, &text[0], 0, maximum);
    if (got <= 0) return std::string();
    const void* zero = std::memchr(text.data(), '\0', text.size());
    if (zero != nullptr) text.resize(static_cast<std::size_t>(static_cast<const char*>(zero) - text.data()));
    return text;
}

}  // namespace vantorra
