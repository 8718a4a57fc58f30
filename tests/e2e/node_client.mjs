// Node's own WebSocket client (node --experimental-websocket): connects,
// collects messages for a while, closes with 1000 and prints what it saw.
// With seconds 0 it never closes: it prints "open" at the first message and
// reports once the server has closed.
const [uri, seconds] = [process.argv[2], Number(process.argv[3])];
const ws = new WebSocket(uri);
const messages = [];
const started = Date.now();
ws.onmessage = (event) => {
  if (messages.length === 0 && seconds === 0) console.log("open");
  messages.push({ at: Date.now() - started, text: event.data });
};
ws.onerror = () => {};
ws.onopen = () => { if (seconds > 0) setTimeout(() => ws.close(1000, "done"), seconds * 1000); };
ws.onclose = (event) => {
  console.log(JSON.stringify({ code: event.code, wasClean: event.wasClean, messages }));
  process.exit(0);
};
setTimeout(() => { console.log(JSON.stringify({ timeout: true, messages })); process.exit(1); },
           (seconds || 60) * 1000 + 15000);
