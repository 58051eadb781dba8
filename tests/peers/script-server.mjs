// A hand-written MCP peer for the client tests: it speaks the line protocol directly and
// misbehaves in the way its first argument names.
import fs from "node:fs";
import readline from "node:readline";

const scenario = process.argv[2] ?? "plain";
const out = (text) => process.stdout.write(text);
const reply = (id, result) => out(JSON.stringify({ jsonrpc: "2.0", id, result }) + "\n");

const tools = [
  { name: "echo", description: "Echo" },
  { name: "no_description" },
  { name: "numeric", description: 7 },
  { description: "nameless" },
  "not an object",
  { name: 42 },
  { name: "echo", description: "again" },
];

function toolResult(name, args) {
  switch (name) {
    case "fail": return { content: [{ type: "text", text: "bad" }], isError: true };
    case "empty": return { content: [], isError: false };
    case "mixed": return { content: [{ type: "text", text: "a" }, { type: "image", data: "x" },
                                     { type: "text", text: 1 }, "s", { type: "text", text: "b" }] };
    case "number": return 5;
    case "echo": return { content: [{ type: "text", text: JSON.stringify(args) }] };
    default: return {};
  }
}

// A value nested `depth` levels deep, as text: building it as an object would overflow here first.
const nested = (depth) => "[".repeat(depth) + "]".repeat(depth);

const rl = readline.createInterface({ input: process.stdin });
rl.on("line", (line) => {
  if (!line.trim()) return;
  const msg = JSON.parse(line);
  if (process.env.SCRIPT_LOG) fs.appendFileSync(process.env.SCRIPT_LOG, line + "\n");
  if (msg.id === undefined) {
    if (scenario === "exit-after-init") process.exit(0);
    return;
  }
  if (msg.method === "initialize") {
    if (scenario === "no-server-info") return reply(msg.id, { protocolVersion: "2024-11-05" });
    if (scenario === "numeric-name") return reply(msg.id, { serverInfo: { name: 5 } });
    if (scenario === "init-error") {
      return out(JSON.stringify({ jsonrpc: "2.0", id: msg.id, error: { code: -1, message: "no" } }) + "\n");
    }
    if (scenario === "noisy") {
      out("starting up, not JSON\n\n[1,2]\n");
      out(JSON.stringify({ jsonrpc: "2.0", method: "notifications/message", params: {} }) + "\n");
      out(JSON.stringify({ jsonrpc: "2.0", id: 99, method: "roots/list" }) + "\n");
      out(JSON.stringify({ jsonrpc: "2.0", id: msg.id }) + "\r\n");
      out("   " + JSON.stringify({ jsonrpc: "2.0", id: msg.id, result: { serverInfo: { name: "noisy" } } }) + " \r\n");
      return;
    }
    if (scenario === "wide-spaces") {
      // Unicode white space around the reply, which the client trims like ASCII white space.
      const result = { serverInfo: { name: "wide" } };
      return out("\u3000" + JSON.stringify({ jsonrpc: "2.0", id: msg.id, result }) + "\u00A0\r\n");
    }
    return reply(msg.id, { serverInfo: { name: "script", version: "1" } });
  }
  switch (scenario) {
    case "id-float": return out(`{"jsonrpc":"2.0","id":${msg.id}.0,"result":{}}\n`);
    case "id-string": return out(`{"jsonrpc":"2.0","id":"${msg.id}","result":{}}\n`);
    case "id-negative": return out(`{"jsonrpc":"2.0","id":-${msg.id},"result":{}}\n`);
    case "error-null": return out(`{"jsonrpc":"2.0","id":${msg.id},"result":{},"error":null}\n`);
    case "error-object":
      return out(`{"jsonrpc":"2.0","id":${msg.id},"error":{"message":"nope","code":-32601}}\n`);
    case "no-result": return out(`{"jsonrpc":"2.0","id":${msg.id}}\n`);
    case "bad-utf8": return out(Buffer.from([0x7b, 0xff, 0xfe, 0x7d, 0x0a]));
    case "silent": return;
    case "deep-error":
      return out(`{"jsonrpc":"2.0","id":${msg.id},"error":{"code":-1,"data":${nested(200000)}}}\n`);
    case "deep-is-error":
      return out(`{"jsonrpc":"2.0","id":${msg.id},"result":{"isError":true,"content":${nested(200000)}}}\n`);
    case "deep-then-plain":
      // A reply too deep to read, then a plain one for the same request.
      out(`{"jsonrpc":"2.0","id":${msg.id},"result":${nested(200000)}}\n`);
      return reply(msg.id, { content: [{ type: "text", text: "plain" }] });
    case "stop-reading":
      // Reads nothing more, and stays alive, once the first request after the handshake came.
      rl.close();
      process.stdin.pause();
      setInterval(() => {}, 1000);
      return;
    case "bad-tools": return reply(msg.id, { tools: "none" });
  }
  if (msg.method === "tools/list") return reply(msg.id, { tools, nextCursor: "more" });
  if (msg.method === "tools/call") return reply(msg.id, toolResult(msg.params.name, msg.params.arguments));
  return reply(msg.id, null);
});
