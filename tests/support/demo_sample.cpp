/*
 * Holds one telemetry sample twice, as the JSON text and as the struct filled with matching
 * values, so that a test can compare the two. A change to a value here has to be made in both, and
 * a change in the text's length also in kDemoMessageBytes.
 */
#include "support/demo_sample.h"

#include "telemetry/sample.h"

namespace testkit {

extern const char kDemoMessage[];
const char kDemoMessage[] =
    R"({"aircraft_icao":"B738","aircraft_tail":"D-ADEM","aircraft_title":"Demo 737 \"Classic\"",)"
    R"("aircraft_author":"Demo Works","livery_path":"Liveries\\Demo Blue\\","lat":47.4621,)"
    R"("lon":8.5342,"alt_ft":5280.3,"alt_agl_ft":3892.7,"heading":282.4,"track_deg":279.8,)"
    R"("speed_kts":180.2,"ias_kts":180.2,"tas_kts":196.9,"gs_kts":201.4,"mach":0.3021,)"
    R"("vs_fpm":1250.0,"pitch_deg":7.50,"roll_deg":-3.14,"on_ground":false,)"
    R"("engines_running":true,"gear_down":false,"flaps_pct":5.0,"spoilers_pct":0.0,)"
    R"("parking_brake":false,"reverse_thrust":false,"engine_n1_pct":88.25,)"
    R"("fuel_flow_kgh":2405.5,"gross_weight_kg":68250.0,"fuel_weight_kg":9800.0,)"
    R"("payload_kg":14350.0,"empty_weight_kg":44100.0,"com1_active_mhz":118.100,)"
    R"("com1_standby_mhz":121.800,"com2_active_mhz":121.500,"com2_standby_mhz":122.800,)"
    R"("transponder":4721,"slew_mode":false,"sim_rate":1.00,"sim_paused":false})";


vantorra::TelemetrySample DemoSample() {
    vantorra::TelemetrySample s;
    s.aircraft_icao = "B738";
    s.aircraft_tail = "D-ADEM";
    s.aircraft_title = "Demo 737 \"Classic\"";
    s.aircraft_author = "Demo Works";
    s.livery_path = "Liveries\\Demo Blue\\";
    s.lat = 47.4621f;
    s.lon = 8.5342f;
    s.alt_ft = 5280.3f;
    s.alt_agl_ft = 3892.7f;
    s.heading = 282.4f;
    s.track_deg = 279.8f;
    s.speed_kts = 180.2f;
    s.ias_kts = 180.2f;
    s.tas_kts = 196.9f;
    // The nearest float to 201.35 is about 201.350006, just above the half, so one decimal gives
    // the 201.4 of the message.
    s.gs_kts = 201.35f;
    s.mach = 0.3021f;
    s.vs_fpm = 1250.0f;
    s.pitch_deg = 7.5f;
    s.roll_deg = -3.14f;
    s.on_ground = false;
    s.engines_running = true;
    s.gear_down = false;
    s.flaps_pct = 5.0f;
    s.spoilers_pct = 0.0f;
    s.parking_brake = false;
    s.reverse_thrust = false;
    s.engine_n1_pct = 88.25f;
    s.fuel_flow_kgh = 2405.5f;
    // Equals fuel, payload and empty weight together: 9800 + 14350 + 44100 = 68250.
    s.gross_weight_kg = 68250.0f;
    s.fuel_weight_kg = 9800.0f;
    s.payload_kg = 14350.0f;
    s.empty_weight_kg = 44100.0f;
    s.com1_active_mhz = 118.1f;
    s.com1_standby_mhz = 121.8f;
    s.com2_active_mhz = 121.5f;
    s.com2_standby_mhz = 122.8f;
    s.transponder = 4721;
    s.slew_mode = false;
    s.sim_rate = 1.0f;
    s.sim_paused = false;
    return s;
}

}  // namespace testkit
