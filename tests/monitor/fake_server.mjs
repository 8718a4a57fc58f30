// A bare WebSocket server on 127.0.0.1 that sends whatever text a test hands it:
// the real plugin only ever sends well-formed messages, so the page's warnings
// need a server that can send broken ones. Server-to-client text frames only,
// unmasked, as the plugin frames them.
import net from "node:net";
import crypto from "node:crypto";

const GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

export function frame(payload, opcode = 0x1) {
  const body = Buffer.isBuffer(payload) ? payload : Buffer.from(payload, "utf8");
  let head;
  if (body.length < 126) {
    head = Buffer.from([0x80 | opcode, body.length]);
  } else if (body.length < 65536) {
    head = Buffer.alloc(4);
    head[0] = 0x80 | opcode; head[1] = 126; head.writeUInt16BE(body.length, 2);
  } else {
    head = Buffer.alloc(10);
    head[0] = 0x80 | opcode; head[1] = 127; head.writeBigUInt64BE(BigInt(body.length), 2);
  }
  return Buffer.concat([head, body]);
}

// Close frame from the server: the code and a reason, unmasked.
export function closeFrame(code, reason = "") {
  const body = Buffer.concat([Buffer.from([code >> 8, code & 0xff]), Buffer.from(reason, "utf8")]);
  return frame(body, 0x8);
}

// What the plugin sends a connection past the bound that it has no answer
// of its own for: the 503, readable across origins.
export const UNAVAILABLE = "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 5\r\n" +
  "Access-Control-Allow-Origin: *\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 5\r\n" +
  "Connection: close\r\n\r\nfull\n";

// refuse: a close code the server answers every completed handshake with at
// once (1013 is how the plugin says it is full). unavailable: every request,
// WebSocket or not, gets the 503 instead. requests: each request's first
// line and whether it asked for a WebSocket, as they come.
export function startFakeServer(port = 49100, { refuse = 0, reason = "", unavailable = false } = {}) {
  const clients = new Set();
  const requests = [];
  let connected = () => {};
  const server = net.createServer((sock) => {
    let request = "";
    sock.on("error", () => {});
    sock.on("data", (chunk) => {
      if (clients.has(sock)) return;  // whatever a client sends later is ignored, as the plugin does
      request += chunk.toString("latin1");
      if (!request.includes("\r\n\r\n")) return;
      requests.push({ line: request.slice(0, request.indexOf("\r\n")), webSocket: /^upgrade:\s*websocket/im.test(request) });
      if (unavailable) {
        sock.end(UNAVAILABLE);
        return;
      }
      const key = /^sec-websocket-key:\s*(\S+)/im.exec(request)?.[1] ?? "";
      const accept = crypto.createHash("sha1").update(key + GUID).digest("base64");
      sock.write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
                 "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
      if (refuse) {
        sock.end(closeFrame(refuse, reason));
        return;
      }
      clients.add(sock);
      connected(sock);
    });
    sock.on("close", () => clients.delete(sock));
  });
  const ready = new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", resolve);
  });
  return {
    ready,
    get clientCount() { return clients.size; },
    requests,
    // Resolves with the next client that completes its handshake.
    nextClient() { return new Promise((resolve) => { connected = resolve; }); },
    send(payload, opcode) { for (const c of clients) c.write(frame(payload, opcode)); },
    // Ends every connection with a Close of the code, as the plugin does at stop (1001).
    closeAll(code, reason = "") {
      for (const c of clients) c.end(closeFrame(code, reason));
      clients.clear();
    },
    close() {
      for (const c of clients) c.destroy();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

// The 40 members in order, as the plugin writes them (the plugin's own
// reference message), for tests that change one thing at a time.
export const SAMPLE = '{"aircraft_icao":"B738","aircraft_tail":"D-ADEM","aircraft_title":"Demo 737 \\"Classic\\"",' +
  '"aircraft_author":"Demo Works","livery_path":"Liveries\\\\Demo Blue\\\\","lat":47.4621,"lon":8.5342,' +
  '"alt_ft":5280.3,"alt_agl_ft":3892.7,"heading":282.4,"track_deg":279.8,"speed_kts":180.2,"ias_kts":180.2,' +
  '"tas_kts":196.9,"gs_kts":201.4,"mach":0.3021,"vs_fpm":1250.0,"pitch_deg":7.50,"roll_deg":-3.14,' +
  '"on_ground":false,"engines_running":true,"gear_down":false,"flaps_pct":5.0,"spoilers_pct":0.0,' +
  '"parking_brake":false,"reverse_thrust":false,"engine_n1_pct":88.25,"fuel_flow_kgh":2405.5,' +
  '"gross_weight_kg":68250.0,"fuel_weight_kg":9800.0,"payload_kg":14350.0,"empty_weight_kg":44100.0,' +
  '"com1_active_mhz":118.100,"com1_standby_mhz":121.800,"com2_active_mhz":121.500,"com2_standby_mhz":122.800,' +
  '"transponder":4721,"slew_mode":false,"sim_rate":1.00,"sim_paused":false}';

// The same message as the extended stream sends it, after a touchdown.
export const EXTENDED = SAMPLE.slice(0, -1) + ',"touchdown_count":2,"touchdown_fpm":-178.2,"touchdown_g":1.30,' +
  '"touchdown_ias_kts":137.0,"touchdown_pitch_deg":4.10}';

// The members the extended stream gains after its first five touchdown
// members (the landing record, the flight's operations, the flight record,
// the aircraft profile, the runways, then the plugin's version), each after the
// member named first, with the line the monitor page's member list gives it
// and a value as the plugin writes it. A page whose list lacks them is tested
// with them added.
export const NEW_MEMBERS = [
  ["touchdown_ias_kts", ["touchdown_gs_kts", "number", 1, "kt", "Ground speed", "touchdown"], "139.4"],
  ["touchdown_pitch_deg", ["touchdown_roll_deg", "number", 2, "°", "Roll", "touchdown"], "-1.25"],
  ["touchdown_roll_deg", ["touchdown_crab_deg", "number", 2, "°", "Crab", "touchdown"], "3.40"],
  ["touchdown_crab_deg", ["touchdown_heading", "number", 2, "°", "Heading (true)", "touchdown"], "231.72"],
  ["touchdown_heading", ["touchdown_lat", "number", 6, "°", "Latitude", "touchdown"], "51.280914"],
  ["touchdown_lat", ["touchdown_lon", "number", 6, "°", "Longitude", "touchdown"], "6.757321"],
  ["touchdown_lon", ["touchdown_bounces", "integer", 0, "", "Bounces", "touchdown"], "1"],
  ["touchdown_bounces", ["touchdown_zulu_sec", "number", 1, "s", "Time (UTC)", "touchdown"], "50713.4"],
  ["touchdown_zulu_sec", ["touchdown_settled", "flag", 0, "", "Settled", "touchdown"], "true"],
  ["touchdown_settled", ["zulu_time_sec", "number", 1, "s", "Simulator clock (UTC)", "sim"], "50730.0"],
  ["zulu_time_sec", ["zulu_day", "integer", 0, "", "Day", "sim"], "24"],
  ["zulu_day", ["zulu_month", "integer", 0, "", "Month", "sim"], "12"],
  ["zulu_month", ["beacon_light", "flag", 0, "", "Beacon", "lights"], "true"],
  ["beacon_light", ["landing_lights", "flag", 0, "", "Landing lights", "lights"], "true"],
  ["landing_lights", ["nav_lights", "flag", 0, "", "Nav lights", "lights"], "true"],
  ["nav_lights", ["strobe_lights", "flag", 0, "", "Strobes", "lights"], "false"],
  ["strobe_lights", ["taxi_light", "flag", 0, "", "Taxi light", "lights"], "false"],
  ["taxi_light", ["wind_dir_deg", "number", 0, "°", "Wind from (true)", "weather"], "250"],
  ["wind_dir_deg", ["wind_speed_kts", "number", 1, "kt", "Wind speed", "weather"], "12.5"],
  ["wind_speed_kts", ["oat_c", "number", 1, "°C", "Outside air", "weather"], "7.0"],
  ["oat_c", ["altimeter_inhg", "number", 2, "inHg", "Altimeter setting", "weather"], "29.92"],
  ["altimeter_inhg", ["indicated_alt_ft", "number", 0, "ft", "Indicated altitude", "weather"], "145"],
  ["indicated_alt_ft", ["autopilot_on", "flag", 0, "", "Autopilot", "ops"], "false"],
  ["autopilot_on", ["autothrottle_on", "flag", 0, "", "Autothrottle", "ops"], "false"],
  ["autothrottle_on", ["transponder_mode", "text", 0, "", "Transponder mode", "ops"], '"alt"'],
  ["transponder_mode", ["overspeed", "flag", 0, "", "Overspeed", "ops"], "false"],
  ["overspeed", ["stall_warning", "flag", 0, "", "Stall warning", "ops"], "true"],
  ["stall_warning", ["crashed", "flag", 0, "", "Crashed", "ops"], "false"],
  ["crashed", ["in_replay", "flag", 0, "", "Replay", "sim"], "false"],
  ["in_replay", ["engine_count", "integer", 0, "", "Engines", "engines"], "2"],
  ["engine_count", ["doors_open", "flag", 0, "", "Doors open", "ops"], "false"],
  ["doors_open", ["pushback", "flag", 0, "", "Pushback", "ops"], "null"],
  // The flight record, after the operations.
  ["pushback", ["takeoff_zulu_sec", "number", 1, "s", "Time (UTC)", "takeoff"], "45125.6"],
  ["takeoff_zulu_sec", ["takeoff_ias_kts", "number", 1, "kt", "Speed", "takeoff"], "151.3"],
  ["takeoff_ias_kts", ["takeoff_pitch_deg", "number", 2, "°", "Pitch", "takeoff"], "7.50"],
  ["takeoff_pitch_deg", ["takeoff_roll_deg", "number", 2, "°", "Roll", "takeoff"], "-0.80"],
  ["takeoff_roll_deg", ["takeoff_heading", "number", 2, "°", "Heading (true)", "takeoff"], "157.20"],
  ["takeoff_heading", ["takeoff_lat", "number", 6, "°", "Latitude", "takeoff"], "47.459512"],
  ["takeoff_lat", ["takeoff_lon", "number", 6, "°", "Longitude", "takeoff"], "8.552771"],
  ["takeoff_lon", ["takeoff_weight_kg", "number", 0, "kg", "Weight", "takeoff"], "66250"],
  ["takeoff_weight_kg", ["takeoff_fuel_kg", "number", 0, "kg", "Fuel", "takeoff"], "9800"],
  ["takeoff_fuel_kg", ["max_g", "number", 2, "g", "Load factor, highest", "flight"], "2.23"],
  ["max_g", ["min_g", "number", 2, "g", "Load factor, lowest", "flight"], "0.41"],
  ["min_g", ["max_bank_deg", "number", 1, "°", "Bank, largest", "flight"], "41.3"],
  ["max_bank_deg", ["max_pitch_deg", "number", 1, "°", "Pitch, highest", "flight"], "17.9"],
  ["max_pitch_deg", ["min_pitch_deg", "number", 1, "°", "Pitch, lowest", "flight"], "-6.2"],
  ["min_pitch_deg", ["max_ias_kts", "number", 1, "kt", "Speed, highest", "flight"], "291.0"],
  ["max_ias_kts", ["max_ias_below_10000_kts", "number", 1, "kt", "Speed below 10,000 ft", "flight"], "262.4"],
  ["max_ias_below_10000_kts", ["max_taxi_gs_kts", "number", 1, "kt", "Taxi speed, highest", "flight"], "31.5"],
  ["max_taxi_gs_kts", ["max_time_compression", "number", 1, "×", "Time compression, highest", "flight"], "8.0"],
  ["max_time_compression", ["time_compressed_sec", "number", 0, "s", "Time compressed", "flight"], "600"],
  ["time_compressed_sec", ["paused_sec", "number", 0, "s", "Paused", "flight"], "20"],
  ["paused_sec", ["repositions", "integer", 0, "", "Repositions", "flight"], "1"],
  ["repositions", ["fuel_added_kg", "number", 0, "kg", "Fuel added", "flight"], "2500"],
  ["fuel_added_kg", ["airborne_sec", "number", 0, "s", "In the air", "flight"], "5316"],
  ["airborne_sec", ["flight_start_zulu_sec", "number", 1, "s", "Flight began (UTC)", "flight"], "44000.0"],
  // The aircraft profile in use, last.
  ["flight_start_zulu_sec", ["aircraft_profile", "text", 0, "", "Aircraft profile", "aircraft"], '"Zibo 737-800"'],
  // Where on which runway: a landing on Duesseldorf's 23L, a take-off from Zurich's 34.
  ["aircraft_profile", ["touchdown_airport", "text", 0, "", "Airport", "touchdown"], '"EDDL"'],
  ["touchdown_airport", ["touchdown_runway", "text", 0, "", "Runway", "touchdown"], '"23L"'],
  ["touchdown_runway", ["touchdown_distance_m", "number", 0, "m", "From the threshold", "touchdown"], "412"],
  ["touchdown_distance_m", ["touchdown_centerline_m", "number", 1, "m", "Off the centreline", "touchdown"], "1.2"],
  ["touchdown_centerline_m", ["touchdown_runway_remaining_m", "number", 0, "m", "Runway ahead", "touchdown"], "2287"],
  ["touchdown_runway_remaining_m", ["takeoff_airport", "text", 0, "", "Airport", "takeoff"], '"LSZH"'],
  ["takeoff_airport", ["takeoff_runway", "text", 0, "", "Runway", "takeoff"], '"34"'],
  // The plugin's version, last.
  ["takeoff_runway", ["plugin_version", "text", 0, "", "Plugin version", "sim"], '"1.0.0"'],
];

// The extended message with every member of the landing record, the
// flight's operations and the flight record, after a landing with one bounce.
export const FULL = (() => {
  let text = EXTENDED;
  for (const [after, [key], value] of NEW_MEMBERS) {
    const re = new RegExp('("' + after + '":(?:"(?:[^"\\\\]|\\\\.)*"|[^,}]+))');
    text = text.replace(re, '$1,"' + key + '":' + value);
  }
  return text;
})();

// Run alone, it serves a slow circle around Zurich for working on the page by hand.
if (import.meta.url === `file://${process.argv[1]}`) {
  const server = startFakeServer(Number(process.argv[2] || 49100));
  await server.ready;
  console.log("fake stream on ws://127.0.0.1:" + (process.argv[2] || 49100));
  let t = 0;
  setInterval(() => {
    t += 0.5;
    const a = t / 60;
    const msg = JSON.parse(SAMPLE);
    let text = SAMPLE
      .replace(/"lat":[^,]+/, '"lat":' + (47.4621 + 0.05 * Math.sin(a)).toFixed(4))
      .replace(/"lon":[^,]+/, '"lon":' + (8.5342 + 0.07 * Math.cos(a)).toFixed(4))
      .replace(/"heading":[^,]+/, '"heading":' + (((-a * 180 / Math.PI) % 360 + 360) % 360).toFixed(1))
      .replace(/"alt_ft":[^,]+/, '"alt_ft":' + (msg.alt_ft + 40 * t).toFixed(1))
      .replace(/"gs_kts":[^,]+/, '"gs_kts":' + (msg.gs_kts + 10 * Math.sin(t / 7)).toFixed(1));
    server.send(text);
  }, 500);
}
