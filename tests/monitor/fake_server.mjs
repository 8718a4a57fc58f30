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

export function startFakeServer(port = 49100) {
  const clients = new Set();
  let connected = () => {};
  const server = net.createServer((sock) => {
    let request = "";
    sock.on("error", () => {});
    sock.on("data", (chunk) => {
      if (clients.has(sock)) return;  // whatever a client sends later is ignored, as the plugin does
      request += chunk.toString("latin1");
      if (!request.includes("\r\n\r\n")) return;
      const key = /^sec-websocket-key:\s*(\S+)/im.exec(request)?.[1] ?? "";
      const accept = crypto.createHash("sha1").update(key + GUID).digest("base64");
      sock.write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
                 "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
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
    // Resolves with the next client that completes its handshake.
    nextClient() { return new Promise((resolve) => { connected = resolve; }); },
    send(payload, opcode) { for (const c of clients) c.write(frame(payload, opcode)); },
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
