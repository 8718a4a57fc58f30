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

/**
 * A message of the extended stream, which a client gets by connecting to
 * ws://127.0.0.1:49100/extended: every member of Telemetry, exactly as the classic stream
 * writes them, then the flight's landing, caught on the frames it happened, then the flight
 * operations, then the flight record: the take-off and the flight's extremes, kept from every
 * frame since the flight began, so that a client that connects late gets the whole flight.
 * Before the flight's first landing touchdown_count is 0 and the other 13 are null; take the
 * record when touchdown_settled turns true. A flight-operations member is null where the running
 * X-Plane has none of the datarefs it is read from; a take-off member until the flight's take-off.
 * A new flight_start_zulu_sec is a new leg. Then aircraft_profile: the add-on aircraft's profile
 * whose datarefs give the flight-operations members it names, or null for X-Plane's own. Then the
 * runways of the landing and the take-off, from the simulator's own airport files: null together
 * where no runway holds the aircraft, when a client says "not on a runway". Last, plugin_version.
 * docs/telemetry-extended.schema.json says the same for validators.
 */
export interface TelemetryExtended extends Telemetry {
  /**
   * Landings this flight: each is the first ground contact after the aircraft was armed by flying
   * more than 50 ft (15.24 m) above the ground since the flight began, since it was moved by other
   * means than flying, or since the last landing. Bounces are not counted, nor contacts in replay,
   * with the position overridden, on paused frames or in a crash. 0 before the first landing and
   * again when the simulator loads the user's aircraft or places it at an airport. Unit: count.
   * Source: sim/flightmodel/failures/onground_any and sim/flightmodel/position/y_agl, watched on
   * every frame.
   */
  touchdown_count: number;
  /**
   * Sink rate relative to the ground under the aircraft at the moment of the landing's first
   * contact, negative when sinking: the height above ground of the last 0.3 s in the air, fitted and
   * carried to the height at which the tyres touched (the contact frame's height plus their
   * deflection), so that neither the frame rate, the flare, a pause on the contact's frame nor the
   * runway's slope moves it. Unit: feet per minute; written with 1 decimal, or null before the
   * flight's first landing or when not finite. Source: sim/flightmodel/position/y_agl and
   * sim/flightmodel2/gear/tire_vertical_deflection_mtr over sim/time/total_running_time_sec.
   */
  touchdown_fpm: number | null;
  /**
   * Highest normal load factor from the first contact until 1 s of simulated time after the last
   * contact, bounces included; it may still grow until then. Unit: g; written with 2 decimals, or
   * null before the flight's first landing or when not finite. Source:
   * sim/flightmodel/forces/g_nrml.
   */
  touchdown_g: number | null;
  /**
   * Indicated airspeed at the first contact, from the frame nearer to it (the last in the air or the
   * first on the ground), as all the contact's values. Unit: knots; written with 1 decimal, or null
   * before the flight's first landing or when not finite. Source:
   * sim/flightmodel/position/indicated_airspeed.
   */
  touchdown_ias_kts: number | null;
  /**
   * Ground speed at the first contact. Unit: knots; written with 1 decimal, or null before the
   * flight's first landing or when not finite. Source: sim/flightmodel/position/groundspeed (metres
   * per second).
   */
  touchdown_gs_kts: number | null;
  /**
   * Pitch at the first contact, nose up positive. Unit: degrees; written with 2 decimals, or null
   * before the flight's first landing or when not finite. Source: sim/flightmodel/position/theta.
   */
  touchdown_pitch_deg: number | null;
  /**
   * Bank at the first contact, right wing down positive. Unit: degrees; written with 2 decimals, or
   * null before the flight's first landing or when not finite. Source: sim/flightmodel/position/phi.
   */
  touchdown_roll_deg: number | null;
  /**
   * Crab angle at the first contact: true heading minus the track over the ground, -180 to 180,
   * positive when the nose points right of the path. Unit: degrees; written with 2 decimals, or null
   * before the flight's first landing or when not finite. Not psi minus hpath, which X-Plane
   * describes as the path against the air and which in a crab is the heading itself. Null too below
   * 0.5 m/s over the ground, where there is no track. Source: sim/flightmodel/position/psi minus the
   * track of sim/flightmodel/position/local_vx and sim/flightmodel/position/local_vz,
   * atan2(local_vx, -local_vz).
   */
  touchdown_crab_deg: number | null;
  /**
   * True heading at the first contact. Unit: degrees; written with 2 decimals, or null before the
   * flight's first landing or when not finite. Source: sim/flightmodel/position/psi.
   */
  touchdown_heading: number | null;
  /**
   * Latitude where the wheels first touched. Unit: degrees; written with 6 decimals, or null before
   * the flight's first landing or when not finite. Source: sim/flightmodel/position/latitude.
   */
  touchdown_lat: number | null;
  /**
   * Longitude where the wheels first touched. Unit: degrees; written with 6 decimals, or null before
   * the flight's first landing or when not finite. Source: sim/flightmodel/position/longitude.
   */
  touchdown_lon: number | null;
  /**
   * Returns to the ground after the first contact until the landing settled, each after a real
   * flight (the ground flag off for 0.1 s of simulated time and the height risen 1.5 cm above the
   * height at which the tyres touch): skips and bounces, which are no landings of their own. Flickers
   * of the ground flag while the aircraft stays on its gear are none. Unit: count; null before the
   * flight's first landing. Source: sim/flightmodel/failures/onground_any,
   * sim/flightmodel/position/y_agl and sim/flightmodel2/gear/tire_vertical_deflection_mtr.
   */
  touchdown_bounces: number | null;
  /**
   * The simulator's UTC time of day at the first contact, seconds since midnight. Unit: seconds;
   * written with 1 decimal, or null before the flight's first landing or when not finite. Source:
   * sim/time/zulu_time_sec.
   */
  touchdown_zulu_sec: number | null;
  /**
   * True once 3 s of simulated time have passed on the ground since the last contact, or the
   * aircraft climbed past 50 ft again: no bounce can join the landing any more, so a client takes
   * the record when this turns true. Null before the flight's first landing. Source:
   * sim/flightmodel/failures/onground_any.
   */
  touchdown_settled: boolean | null;
  /**
   * The simulator's UTC time of day: its own clock (the date and time set for the flight, standing
   * still in a pause), not the computer's. Unit: seconds; written with 1 decimal, or null when not
   * finite or where the running X-Plane has no dataref for it. Source: sim/time/zulu_time_sec.
   */
  zulu_time_sec: number | null;
  /**
   * Day of the month of the simulator's UTC date. 12.1.0 publishes it; elsewhere it is made from
   * the local date (the date where the aircraft is) moved across the day boundary between the local
   * clock and the UTC clock, the local clock being ahead of UTC or behind it by up to 14 hours; the
   * longitude tells apart the offsets of 10 hours or more that the clocks leave open. No version
   * has a year: the day before 1 March is the 28th of February, the day after the 28th is 1 March.
   * Unit: day; an integer, or null where the running X-Plane has none of the datarefs it is made
   * from. Source: sim/cockpit2/clock_timer/zulu_day, else sim/cockpit2/clock_timer/current_day and
   * sim/cockpit2/clock_timer/current_month (or sim/time/local_date_days) with
   * sim/time/local_time_sec and sim/time/zulu_time_sec.
   */
  zulu_day: number | null;
  /**
   * Month of the simulator's UTC date, 1 to 12, made as zulu_day is. Unit: month; an integer, or
   * null where the running X-Plane has none of the datarefs it is made from. Source:
   * sim/cockpit2/clock_timer/zulu_month, else sim/cockpit2/clock_timer/current_day and
   * sim/cockpit2/clock_timer/current_month (or sim/time/local_date_days) with
   * sim/time/local_time_sec and sim/time/zulu_time_sec.
   */
  zulu_month: number | null;
  /**
   * The beacon switch is on; null where the running X-Plane has no dataref for it. Source:
   * sim/cockpit2/switches/beacon_on, else sim/cockpit/electrical/beacon_lights_on.
   */
  beacon_light: boolean | null;
  /**
   * Any landing light's switch is on or at half, of the 16 every version has; the single switch
   * datarefs show only the first light and are read only where the array is missing. Null where the
   * running X-Plane has no dataref for it. Source: sim/cockpit2/switches/landing_lights_switch,
   * else sim/cockpit2/switches/landing_lights_on, else sim/cockpit/electrical/landing_lights_on.
   */
  landing_lights: boolean | null;
  /**
   * The navigation lights switch is on; null where the running X-Plane has no dataref for it.
   * Source: sim/cockpit2/switches/navigation_lights_on, else sim/cockpit/electrical/nav_lights_on.
   */
  nav_lights: boolean | null;
  /**
   * The strobe lights switch is on; null where the running X-Plane has no dataref for it. Source:
   * sim/cockpit2/switches/strobe_lights_on, else sim/cockpit/electrical/strobe_lights_on.
   */
  strobe_lights: boolean | null;
  /**
   * The taxi light switch is on; null where the running X-Plane has no dataref for it. Source:
   * sim/cockpit2/switches/taxi_light_on, else sim/cockpit/electrical/taxi_light_on.
   */
  taxi_light: boolean | null;
  /**
   * True direction the wind at the aircraft blows from. Unit: degrees; written with 0 decimals, or
   * null when not finite or where the running X-Plane has no dataref for it. Source:
   * sim/weather/aircraft/wind_now_direction_degt (12.0.8 on), else sim/weather/wind_direction_degt;
   * never the 12.x layer arrays sim/weather/aircraft/wind_direction_degt.
   */
  wind_dir_deg: number | null;
  /**
   * Speed of the wind at the aircraft. Unit: knots; written with 1 decimal, or null when not finite
   * or where the running X-Plane has no dataref for it. Source:
   * sim/weather/aircraft/wind_now_speed_msc (12.0.8 on), else sim/weather/wind_speed_kt, both in
   * metres per second whatever the older one's name says.
   */
  wind_speed_kts: number | null;
  /**
   * Temperature of the outside air at the aircraft. Unit: degrees Celsius; written with 1 decimal,
   * or null when not finite or where the running X-Plane has no dataref for it. Source:
   * sim/weather/aircraft/temperature_ambient_deg_c (12.0.8 on), else
   * sim/weather/temperature_ambient_c.
   */
  oat_c: number | null;
  /**
   * The pilot's altimeter setting: QNH, or 29.92 for standard above the transition. Unit: inches of
   * mercury; written with 2 decimals, or null when not finite or where the running X-Plane has no
   * dataref for it. Source: sim/cockpit2/gauges/actuators/barometer_setting_in_hg_pilot.
   */
  altimeter_inhg: number | null;
  /**
   * What the pilot's altimeter shows with that setting. Unit: feet; written with 0 decimals, or null
   * when not finite or where the running X-Plane has no dataref for it. Source:
   * sim/cockpit2/gauges/indicators/altitude_ft_pilot.
   */
  indicated_alt_ft: number | null;
  /**
   * The autopilot is engaged: its servos fly the aircraft; null where the running X-Plane has no
   * dataref for it. Source: sim/cockpit2/autopilot/servos_on, else
   * sim/cockpit2/autopilot/autopilot_on.
   */
  autopilot_on: boolean | null;
  /**
   * The autothrottle is engaged; null where the running X-Plane has no dataref for it. Source:
   * sim/cockpit2/autopilot/autothrottle_on.
   */
  autothrottle_on: boolean | null;
  /**
   * The transponder's mode as the running X-Plane means its integer, the version told by its build
   * number (sim/version/xplane_internal_version): off, standby, on (mode A), alt (mode C), test,
   * ground (mode S on the ground), ta_only or ta_ra. 11.x has only off, standby, on (which reports
   * the altitude) and test; 12.x all eight. Null for a code the version does not have, or where it
   * has no dataref for it. Source: sim/cockpit2/radios/actuators/transponder_mode, else
   * sim/cockpit/radios/transponder_mode.
   */
  transponder_mode: "off" | "standby" | "on" | "alt" | "test" | "ground" | "ta_only" | "ta_ra" | null;
  /**
   * Any of Vne, Vfe (flaps) and Vle (gear) is exceeded; null where the running X-Plane has none of
   * the three datarefs. Source: sim/flightmodel/failures/over_vne, sim/flightmodel/failures/over_vfe
   * and sim/flightmodel/failures/over_vle.
   */
  overspeed: boolean | null;
  /**
   * The stall warning is on; null where the running X-Plane has no dataref for it. Source:
   * sim/cockpit2/annunciators/stall_warning.
   */
  stall_warning: boolean | null;
  /**
   * The aircraft has crashed; null where the running X-Plane has no dataref for it (before 11.33).
   * Source: sim/flightmodel2/misc/has_crashed.
   */
  crashed: boolean | null;
  /**
   * The simulator shows a replay rather than the flight; null where the running X-Plane has no
   * dataref for it. Source: sim/time/is_in_replay.
   */
  in_replay: boolean | null;
  /**
   * Engines of the aircraft. Unit: count; an integer, or null where the running X-Plane has no
   * dataref for it. Source: sim/aircraft/engine/acf_num_engines.
   */
  engine_count: number | null;
  /**
   * Any door (10 in 11.x, 20 in 12.x) is open more than 10 %; null where the running X-Plane has no
   * dataref for it. Source: sim/flightmodel2/misc/door_open_ratio.
   */
  doors_open: boolean | null;
  /**
   * The pushback tug is attached; null where the running X-Plane has no dataref for it (every
   * version before 12.1.0). Source: sim/aircraft/overflow/pushback_attached.
   */
  pushback: boolean | null;
  /**
   * The simulator's UTC time of day at the take-off's lift-off, seconds since midnight: the
   * take-off is the flight's first lift-off after a ground roll faster than 40 kt. Unit: seconds;
   * written with 1 decimal, or null before the flight's take-off or when not finite. Source:
   * sim/time/zulu_time_sec.
   */
  takeoff_zulu_sec: number | null;
  /**
   * Indicated airspeed at the lift-off. Unit: knots; written with 1 decimal, or null before the
   * flight's take-off or when not finite. Source: sim/flightmodel/position/indicated_airspeed.
   */
  takeoff_ias_kts: number | null;
  /**
   * Pitch at the lift-off, nose up positive. Unit: degrees; written with 2 decimals, or null before
   * the flight's take-off or when not finite. Source: sim/flightmodel/position/theta.
   */
  takeoff_pitch_deg: number | null;
  /**
   * Bank at the lift-off, right wing down positive. Unit: degrees; written with 2 decimals, or null
   * before the flight's take-off or when not finite. Source: sim/flightmodel/position/phi.
   */
  takeoff_roll_deg: number | null;
  /**
   * True heading at the lift-off. Unit: degrees; written with 2 decimals, or null before the
   * flight's take-off or when not finite. Source: sim/flightmodel/position/psi.
   */
  takeoff_heading: number | null;
  /**
   * Latitude where the wheels left the runway. Unit: degrees; written with 6 decimals, or null
   * before the flight's take-off or when not finite. Source: sim/flightmodel/position/latitude.
   */
  takeoff_lat: number | null;
  /**
   * Longitude where the wheels left the runway. Unit: degrees; written with 6 decimals, or null
   * before the flight's take-off or when not finite. Source: sim/flightmodel/position/longitude.
   */
  takeoff_lon: number | null;
  /**
   * The aircraft's gross weight at the lift-off. Unit: kilograms; written with 0 decimals, or null
   * before the flight's take-off or when not finite. Source: sim/flightmodel/weight/m_total.
   */
  takeoff_weight_kg: number | null;
  /**
   * Fuel on board at the lift-off. Unit: kilograms; written with 0 decimals, or null before the
   * flight's take-off or when not finite. Source: sim/flightmodel/weight/m_fuel_total.
   */
  takeoff_fuel_kg: number | null;
  /**
   * Highest normal load factor of any frame in the air this flight. Unit: g; written with 2
   * decimals, or null before the flight's first frame in the air or when not finite. Source:
   * sim/flightmodel/forces/g_nrml.
   */
  max_g: number | null;
  /**
   * Lowest normal load factor of any frame in the air this flight. Unit: g; written with 2
   * decimals, or null before the flight's first frame in the air or when not finite. Source:
   * sim/flightmodel/forces/g_nrml.
   */
  min_g: number | null;
  /**
   * Largest bank either way of any frame in the air, as a positive angle. Unit: degrees; written
   * with 1 decimal, or null before the flight's first frame in the air or when not finite. Source:
   * sim/flightmodel/position/phi.
   */
  max_bank_deg: number | null;
  /**
   * Highest pitch of any frame in the air, nose up positive. Unit: degrees; written with 1 decimal,
   * or null before the flight's first frame in the air or when not finite. Source:
   * sim/flightmodel/position/theta.
   */
  max_pitch_deg: number | null;
  /**
   * Lowest pitch of any frame in the air, nose down negative. Unit: degrees; written with 1
   * decimal, or null before the flight's first frame in the air or when not finite. Source:
   * sim/flightmodel/position/theta.
   */
  min_pitch_deg: number | null;
  /**
   * Highest indicated airspeed of any frame in the air. Unit: knots; written with 1 decimal, or
   * null before the flight's first frame in the air or when not finite. Source:
   * sim/flightmodel/position/indicated_airspeed.
   */
  max_ias_kts: number | null;
  /**
   * Highest indicated airspeed of any frame in the air while the pilot's altimeter showed less than
   * 10,000 ft (the 250 kt limit). Unit: knots; written with 1 decimal, or null before such a frame
   * or where the running X-Plane has no dataref for it. Source:
   * sim/flightmodel/position/indicated_airspeed and
   * sim/cockpit2/gauges/indicators/altitude_ft_pilot.
   */
  max_ias_below_10000_kts: number | null;
  /**
   * Highest ground speed on the ground outside a take-off roll, a rejected take-off and a landing's
   * rollout, each down to 30 kt and through the braking below it; a taxi speed above 15 kt counts
   * once the aircraft slows below 15 kt again. Unit: knots; written with 1 decimal, or null before
   * such a frame or when not finite. Source: sim/flightmodel/position/groundspeed and
   * sim/flightmodel/failures/onground_any.
   */
  max_taxi_gs_kts: number | null;
  /**
   * Highest product of the simulation rate and the distance multiplier on any frame flown this
   * flight: 1.0 when neither was used. Unit: ratio; written with 1 decimal, or null where the
   * running X-Plane has none of its datarefs. Source: sim/time/sim_speed, sim/time/ground_speed_flt
   * and sim/time/ground_speed.
   */
  max_time_compression: number | null;
  /**
   * Simulated seconds flown with that product above 1. Unit: seconds; written with 0 decimals, or
   * null where the running X-Plane has none of its datarefs. Source:
   * sim/time/total_running_time_sec, sim/time/sim_speed and sim/time/ground_speed_flt.
   */
  time_compressed_sec: number | null;
  /**
   * Real seconds the simulator was paused this flight. Unit: seconds; written with 0 decimals, or
   * null where the running X-Plane has no dataref for it. Source: sim/time/paused.
   */
  paused_sec: number | null;
  /**
   * Moves by other means than flying (the map, a slew, a jump of more than 1 km or 100 m of height
   * between two frames), paused or not, as the landing watcher detects them; the flight's start, a
   * replay and its return are none. Unit: count; an integer, or null where the running X-Plane has
   * no dataref for it. Source: sim/flightmodel/position/latitude,
   * sim/flightmodel/position/longitude and sim/flightmodel/position/elevation.
   */
  repositions: number | null;
  /**
   * Fuel that appeared in the tanks after the flight's first engine start: each rise of the total
   * of more than 5 kg above its lowest level, all of it; a transfer between tanks and the fuel
   * model's noise add nothing. Unit: kilograms; written with 0 decimals, or null where the running
   * X-Plane has no dataref for it. Source: sim/flightmodel/weight/m_fuel_total and
   * sim/flightmodel/engine/ENGN_running.
   */
  fuel_added_kg: number | null;
  /**
   * Simulated seconds in the air this flight, paused frames and replays not counted. Unit: seconds;
   * written with 0 decimals, or null where the running X-Plane has no dataref for it. Source:
   * sim/flightmodel/failures/onground_any and sim/time/total_running_time_sec.
   */
  airborne_sec: number | null;
  /**
   * The simulator's UTC time of day when this flight's record began (the plugin's start, the user's
   * aircraft loaded or placed, a turnaround), so that a client tells a new leg from a reconnection.
   * Unit: seconds; written with 1 decimal, or null where the running X-Plane has no dataref for it.
   * Source: sim/time/zulu_time_sec.
   */
  flight_start_zulu_sec: number | null;
  /**
   * The aircraft profile in use: the name of the profile in aircraft-profiles.txt or
   * aircraft-profiles-user.txt (the plugin folder's files) that recognised the user's aircraft,
   * whose own datarefs then give the flight-operations members it names (of beacon_light,
   * landing_lights, nav_lights, strobe_lights, taxi_light, autopilot_on, autothrottle_on,
   * transponder_mode and doors_open); null when no profile matched and every member is read from
   * X-Plane's own datarefs. Set at start and each time the user's aircraft loads. At most 64 bytes
   * as the profile file writes it, so at most 64 characters.
   */
  aircraft_profile: string | null;
  /**
   * The airport of the landing's first contact, from the simulator's own airport files, read as the
   * simulator reads them (custom scenery in the order of scenery_packs.ini, then the global airports;
   * the first definition of an airport wins): its ICAO code where the file gives one (row 1302
   * icao_code), else the airport ID of its header row. The runway is the one whose rectangle between
   * its two ends, as wide as the runway and widened by 10 m on each side and beyond each end, holds
   * the aircraft and whose end points within 30 degrees of the track over the ground (not the
   * heading); among several, the one whose landing threshold ahead is nearest; water runways count,
   * helipads do not. Null before the flight's first landing, and, with every runway member of the
   * landing, when no runway holds the contact (grass, water, an airport missing from the files),
   * where there are no airport files, and until the files are read, after which a landing made before
   * is placed from the position and track kept at its contact: a client then says "not on a runway".
   * At most 7 bytes as the file writes it, so at most 7 characters. Source: the simulator's airport
   * files (apt.dat), at sim/flightmodel/position/latitude and sim/flightmodel/position/longitude,
   * with the track over the ground from sim/flightmodel/position/local_vx and
   * sim/flightmodel/position/local_vz.
   */
  touchdown_airport: string | null;
  /**
   * Designator of the runway end landed towards, as the airport file writes it ("05R", "23L", "34").
   * Null when touchdown_airport is. At most 3 bytes as the file writes it, so at most 3 characters.
   * Source: the simulator's airport files (apt.dat), at sim/flightmodel/position/latitude and
   * sim/flightmodel/position/longitude, with the track over the ground from
   * sim/flightmodel/position/local_vx and sim/flightmodel/position/local_vz.
   */
  touchdown_runway: string | null;
  /**
   * Distance of the first contact along the runway's centreline from the landing threshold of the end
   * landed towards (its physical end moved inward by the displaced threshold), negative when short of
   * it. Unit: metres; written with 0 decimals, or null when touchdown_airport is. Source: the
   * simulator's airport files (apt.dat), at sim/flightmodel/position/latitude and
   * sim/flightmodel/position/longitude, with the track over the ground from
   * sim/flightmodel/position/local_vx and sim/flightmodel/position/local_vz.
   */
  touchdown_distance_m: number | null;
  /**
   * Distance of the first contact from the runway's centreline, positive right of it and negative
   * left of it, looking in the direction of landing. Unit: metres; written with 1 decimal, or null
   * when touchdown_airport is. Source: the simulator's airport files (apt.dat), at
   * sim/flightmodel/position/latitude and sim/flightmodel/position/longitude, with the track over the
   * ground from sim/flightmodel/position/local_vx and sim/flightmodel/position/local_vz.
   */
  touchdown_centerline_m: number | null;
  /**
   * Runway ahead of the first contact: the distance along the centreline from the contact to the
   * runway's far (physical) end. Unit: metres; written with 0 decimals, or null when
   * touchdown_airport is. Source: the simulator's airport files (apt.dat), at
   * sim/flightmodel/position/latitude and sim/flightmodel/position/longitude, with the track over the
   * ground from sim/flightmodel/position/local_vx and sim/flightmodel/position/local_vz.
   */
  touchdown_runway_remaining_m: number | null;
  /**
   * The airport of the take-off's lift-off, found as touchdown_airport is at the landing's contact:
   * its ICAO code where the file gives one, else the airport ID. Null before the flight's take-off,
   * and, with takeoff_runway, when no runway holds the lift-off, where there are no airport files,
   * and until the files are read, after which a take-off made before (in the first seconds after
   * start) is placed from the position and track kept at its lift-off. At most 7 bytes as the file
   * writes it, so at most 7 characters. Source: the simulator's airport files (apt.dat), at
   * sim/flightmodel/position/latitude and sim/flightmodel/position/longitude, with the track over the
   * ground from sim/flightmodel/position/local_vx and sim/flightmodel/position/local_vz.
   */
  takeoff_airport: string | null;
  /**
   * Designator of the runway end taken off towards, as the airport file writes it ("34"). Null when
   * takeoff_airport is. At most 3 bytes as the file writes it, so at most 3 characters. Source: the
   * simulator's airport files (apt.dat), at sim/flightmodel/position/latitude and
   * sim/flightmodel/position/longitude, with the track over the ground from
   * sim/flightmodel/position/local_vx and sim/flightmodel/position/local_vz.
   */
  takeoff_runway: string | null;
  /**
   * The plugin's version, numbers separated by dots as its release names it ("1.0.0"): the same as
   * the Server header of its handshake's 101 response (Server: VantorraBridge/1.0.0). Never null; a
   * plugin without this member is older than it.
   */
  plugin_version: string;
}
