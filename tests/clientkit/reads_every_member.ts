// A browser or Electron client as a developer would write it against
// docs/telemetry.d.ts: it reads every member of a received message. tsc
// --strict --noEmit must accept it, and must refuse each use marked as an
// expected error below (a number member that may be null, a member that is
// not there), so that the types cannot be looser than the message.
import type { Telemetry, TelemetryExtended } from "../../docs/telemetry";

const decimals = (value: number | null, digits: number): string => (value === null ? "–" : value.toFixed(digits));

export function describe(t: Telemetry): string[] {
  const texts: string[] = [t.aircraft_icao, t.aircraft_tail, t.aircraft_title, t.aircraft_author, t.livery_path];
  const numbers: string[] = [
    decimals(t.lat, 4), decimals(t.lon, 4), decimals(t.alt_ft, 1), decimals(t.alt_agl_ft, 1),
    decimals(t.heading, 1), decimals(t.track_deg, 1), decimals(t.speed_kts, 1), decimals(t.ias_kts, 1),
    decimals(t.tas_kts, 1), decimals(t.gs_kts, 1), decimals(t.mach, 4), decimals(t.vs_fpm, 1),
    decimals(t.pitch_deg, 2), decimals(t.roll_deg, 2), decimals(t.flaps_pct, 1), decimals(t.spoilers_pct, 1),
    decimals(t.engine_n1_pct, 2), decimals(t.fuel_flow_kgh, 1), decimals(t.gross_weight_kg, 1),
    decimals(t.fuel_weight_kg, 1), decimals(t.payload_kg, 1), decimals(t.empty_weight_kg, 1),
    decimals(t.com1_active_mhz, 3), decimals(t.com1_standby_mhz, 3), decimals(t.com2_active_mhz, 3),
    decimals(t.com2_standby_mhz, 3), decimals(t.sim_rate, 2),
  ];
  const flags: boolean[] = [t.on_ground, t.engines_running, t.gear_down, t.parking_brake, t.reverse_thrust,
                            t.slew_mode, t.sim_paused];
  // A transponder code is never null: it reads as four octal digits.
  const squawk: string = t.transponder.toString().padStart(4, "0");
  return [...texts.map((s) => s.trim()), ...numbers, ...flags.map((f) => (f ? "on" : "off")), squawk];
}

export function connect(onTelemetry: (t: Telemetry) => void): WebSocket {
  const ws = new WebSocket("ws://127.0.0.1:49100");
  ws.onmessage = (event: MessageEvent<string>) => {
    const t: Telemetry = JSON.parse(event.data);
    onTelemetry(t);
  };
  return ws;
}

// The extended stream's message is a Telemetry with the flight's landing after it.
export function describeLanding(t: TelemetryExtended): string[] {
  const count: number = t.touchdown_count;
  const bounces: string = t.touchdown_bounces === null ? "-" : String(t.touchdown_bounces);
  const settled: string = t.touchdown_settled === null ? "-" : t.touchdown_settled ? "settled" : "open";
  return [...describe(t), String(count), decimals(t.touchdown_fpm, 1), decimals(t.touchdown_g, 2),
          decimals(t.touchdown_ias_kts, 1), decimals(t.touchdown_gs_kts, 1), decimals(t.touchdown_pitch_deg, 2),
          decimals(t.touchdown_roll_deg, 2), decimals(t.touchdown_crab_deg, 2), decimals(t.touchdown_heading, 2),
          decimals(t.touchdown_lat, 6), decimals(t.touchdown_lon, 6), bounces, decimals(t.touchdown_zulu_sec, 1),
          settled, ...describeRunways(t)];
}

// Where the landing and the take-off were: null together off every runway.
export function describeRunways(t: TelemetryExtended): string[] {
  const landed: string = t.touchdown_airport === null || t.touchdown_runway === null ? "not on a runway"
    : t.touchdown_airport + " " + t.touchdown_runway + ", " + decimals(t.touchdown_distance_m, 0) + " m, " +
      decimals(t.touchdown_centerline_m, 1) + " m, " + decimals(t.touchdown_runway_remaining_m, 0) + " m ahead";
  const departed: string = t.takeoff_airport === null ? "not on a runway" : t.takeoff_airport + " " + (t.takeoff_runway ?? "");
  // The plugin's version is never null.
  const version: string[] = t.plugin_version.split(".");
  return [landed, departed, ...version];
}

export function connectExtended(onTelemetry: (t: TelemetryExtended) => void): WebSocket {
  const ws = new WebSocket("ws://127.0.0.1:49100/extended");
  ws.onmessage = (event: MessageEvent<string>) => onTelemetry(JSON.parse(event.data) as TelemetryExtended);
  return ws;
}

// What the types must refuse.
export function misuse(t: Telemetry): unknown[] {
  return [
    // @ts-expect-error a number member may be null (a value that is not finite)
    t.alt_ft.toFixed(1),
    // @ts-expect-error no such member
    t.altitude,
    // @ts-expect-error a flag is not a number
    t.on_ground + 1,
    // @ts-expect-error a text is not a number
    t.aircraft_icao.toFixed(1),
    // @ts-expect-error every member is there: none is optional
    { ...t, lat: undefined } satisfies Telemetry,
    // @ts-expect-error the classic message has no touchdown
    t.touchdown_count,
  ];
}

export function misuseLanding(t: TelemetryExtended): unknown[] {
  return [
    // @ts-expect-error null before the first touchdown
    t.touchdown_g.toFixed(2),
    // @ts-expect-error the count is never null, but it is a number
    t.touchdown_count.length,
    // @ts-expect-error every member is there: none is optional
    { ...t, touchdown_fpm: undefined } satisfies TelemetryExtended,
    // @ts-expect-error null off every runway
    t.touchdown_distance_m.toFixed(0),
    // @ts-expect-error null off every runway
    t.takeoff_runway.length,
    // @ts-expect-error a version is text
    t.plugin_version.toFixed(1),
    // @ts-expect-error every member is there: the version too
    { ...t, plugin_version: undefined } satisfies TelemetryExtended,
  ];
}
