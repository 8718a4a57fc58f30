/**
 * The telemetry message of the Vantorra ACARS Bridge: what every WebSocket text
 * frame from ws://127.0.0.1:49100 holds, twice a second, as JSON.parse returns it.
 * Every message carries all 40 members, in this order. A number member is null
 * when the simulator's value is not finite. docs/telemetry.schema.json says the
 * same for validators.
 */
export interface Telemetry {
  /**
   * ICAO type code, as the aircraft file gives it; may be empty. At most 40 bytes as the simulator
   * holds it, so at most 40 characters. Source: sim/aircraft/view/acf_ICAO.
   */
  aircraft_icao: string;
  /**
   * Tail number. At most 40 bytes as the simulator holds it, so at most 40 characters. Source:
   * sim/aircraft/view/acf_tailnum.
   */
  aircraft_tail: string;
  /**
   * Aircraft description; if empty, the ICAO code; if that is empty too, "Unknown". At most 260
   * bytes as the simulator holds it, so at most 260 characters. Source:
   * sim/aircraft/view/acf_descrip.
   */
  aircraft_title: string;
  /**
   * Author of the aircraft. At most 500 bytes as the simulator holds it, so at most 500
   * characters. Source: sim/aircraft/view/acf_author.
   */
  aircraft_author: string;
  /**
   * Path of the livery in use. At most 1024 bytes as the simulator holds it, so at most 1024
   * characters. Source: sim/aircraft/view/acf_livery_path.
   */
  livery_path: string;
  /**
   * Latitude. Unit: degrees; written with 4 decimals, or null when not finite. Source:
   * sim/flightmodel/position/latitude.
   */
  lat: number | null;
  /**
   * Longitude. Unit: degrees; written with 4 decimals, or null when not finite. Source:
   * sim/flightmodel/position/longitude.
   */
  lon: number | null;
  /**
   * Altitude above mean sea level. Unit: feet; written with 1 decimal, or null when not finite.
   * Source: sim/flightmodel/position/elevation.
   */
  alt_ft: number | null;
  /**
   * Height above ground. Unit: feet; written with 1 decimal, or null when not finite. Source:
   * sim/flightmodel/position/y_agl.
   */
  alt_agl_ft: number | null;
  /**
   * True heading. Unit: degrees; written with 1 decimal, or null when not finite. Source:
   * sim/flightmodel/position/psi.
   */
  heading: number | null;
  /**
   * True track over the ground. Unit: degrees; written with 1 decimal, or null when not finite.
   * Source: sim/flightmodel/position/hpath.
   */
  track_deg: number | null;
  /**
   * Ground speed on the ground, indicated airspeed in the air. Unit: knots; written with 1
   * decimal, or null when not finite. Source: sim/flightmodel/position/groundspeed and
   * sim/flightmodel/position/indicated_airspeed.
   */
  speed_kts: number | null;
  /**
   * Indicated airspeed. Unit: knots; written with 1 decimal, or null when not finite. Source:
   * sim/flightmodel/position/indicated_airspeed.
   */
  ias_kts: number | null;
  /**
   * True airspeed. Unit: knots; written with 1 decimal, or null when not finite. Source:
   * sim/flightmodel/position/true_airspeed.
   */
  tas_kts: number | null;
  /**
   * Ground speed; 0 on the ground below 2 kt. Unit: knots; written with 1 decimal, or null when
   * not finite. Source: sim/flightmodel/position/groundspeed.
   */
  gs_kts: number | null;
  /**
   * Mach number. Unit: Mach; written with 4 decimals, or null when not finite. Source:
   * sim/flightmodel/misc/machno.
   */
  mach: number | null;
  /**
   * Vertical speed; 0 on the ground. Unit: feet per minute; written with 1 decimal, or null when
   * not finite. Source: sim/flightmodel/position/vh_ind_fpm.
   */
  vs_fpm: number | null;
  /**
   * Pitch, nose up positive. Unit: degrees; written with 2 decimals, or null when not finite.
   * Source: sim/flightmodel/position/theta.
   */
  pitch_deg: number | null;
  /**
   * Roll, right wing down positive. Unit: degrees; written with 2 decimals, or null when not
   * finite. Source: sim/flightmodel/position/phi.
   */
  roll_deg: number | null;
  /**
   * Any gear on the ground. Source: sim/flightmodel/failures/onground_any.
   */
  on_ground: boolean;
  /**
   * Any engine running, or mean N1 above 10 %. Source: sim/flightmodel/engine/ENGN_running and
   * sim/flightmodel2/engines/N1_percent.
   */
  engines_running: boolean;
  /**
   * First gear more than half extended. Source: sim/flightmodel2/gear/deploy_ratio.
   */
  gear_down: boolean;
  /**
   * How far the flaps are actually extended. Unit: percent; written with 1 decimal, or null when
   * not finite. Source: sim/flightmodel2/controls/flap_handle_deploy_ratio.
   */
  flaps_pct: number | null;
  /**
   * How far the speed brakes are extended. Unit: percent; written with 1 decimal, or null when not
   * finite. Source: sim/flightmodel2/controls/speedbrake_ratio.
   */
  spoilers_pct: number | null;
  /**
   * Parking brake more than half set. Source: sim/flightmodel/controls/parkbrake.
   */
  parking_brake: boolean;
  /**
   * First engine's throttle in its reverse range (below -0.05). Source:
   * sim/cockpit2/engine/actuators/throttle_jet_rev_ratio.
   */
  reverse_thrust: boolean;
  /**
   * Mean N1 of the engines above 5 %; 0 when none is. Unit: percent; written with 2 decimals, or
   * null when not finite. Source: sim/flightmodel2/engines/N1_percent.
   */
  engine_n1_pct: number | null;
  /**
   * Total fuel flow of the first 8 engines. Unit: kg per hour; written with 1 decimal, or null
   * when not finite. Source: sim/cockpit2/engine/indicators/fuel_flow_kg_sec.
   */
  fuel_flow_kgh: number | null;
  /**
   * Total weight. Unit: kg; written with 1 decimal, or null when not finite. Source:
   * sim/flightmodel/weight/m_total.
   */
  gross_weight_kg: number | null;
  /**
   * Fuel on board. Unit: kg; written with 1 decimal, or null when not finite. Source:
   * sim/flightmodel/weight/m_fuel_total.
   */
  fuel_weight_kg: number | null;
  /**
   * Payload, as X-Plane calls it (passengers, crew and cargo). Unit: kg; written with 1 decimal,
   * or null when not finite. Source: sim/flightmodel/weight/m_fixed.
   */
  payload_kg: number | null;
  /**
   * Total less payload less fuel; never below 0. Unit: kg; written with 1 decimal, or null when
   * not finite. Source: sim/flightmodel/weight/m_total, sim/flightmodel/weight/m_fixed and
   * sim/flightmodel/weight/m_fuel_total.
   */
  empty_weight_kg: number | null;
  /**
   * COM1 active frequency, 8.33 kHz channels included. Unit: MHz; written with 3 decimals, or null
   * when not finite. Source: sim/cockpit2/radios/actuators/com1_frequency_hz_833.
   */
  com1_active_mhz: number | null;
  /**
   * COM1 standby frequency. Unit: MHz; written with 3 decimals, or null when not finite. Source:
   * sim/cockpit2/radios/actuators/com1_standby_frequency_hz_833.
   */
  com1_standby_mhz: number | null;
  /**
   * COM2 active frequency. Unit: MHz; written with 3 decimals, or null when not finite. Source:
   * sim/cockpit2/radios/actuators/com2_frequency_hz_833.
   */
  com2_active_mhz: number | null;
  /**
   * COM2 standby frequency. Unit: MHz; written with 3 decimals, or null when not finite. Source:
   * sim/cockpit2/radios/actuators/com2_standby_frequency_hz_833.
   */
  com2_standby_mhz: number | null;
  /**
   * Transponder code as a number (7000, 400 for 0400). Unit: code. Source:
   * sim/cockpit/radios/transponder_code.
   */
  transponder: number;
  /**
   * The aircraft's flight path is overridden (slew). Source:
   * sim/operation/override/override_planepath.
   */
  slew_mode: boolean;
  /**
   * Simulation speed (1.00 normal). Unit: multiplier; written with 2 decimals, or null when not
   * finite. Source: sim/time/sim_speed.
   */
  sim_rate: number | null;
  /**
   * The simulation is paused. Source: sim/time/paused.
   */
  sim_paused: boolean;
}
