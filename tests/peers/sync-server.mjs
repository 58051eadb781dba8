// A remote store for the synchronisation tests: an MCP server on the official SDK, backed by the
// folder given as its argument. Its list tool answers a JSON array of {path, size, mtime}.
// SYNC_EXTRA_LIST (optional) is a JSON array appended to the list answer.
// SYNC_LOG (optional) receives one JSON line per tool call; SYNC_PIDFILE receives the pid.
import fs from "node:fs";
import path from "node:path";
import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import { StdioServerTransport } from "@modelcontextprotocol/sdk/server/stdio.js";
import { z } from "zod";

const root = path.resolve(process.argv[2]);
const log = (entry) => {
  if (process.env.SYNC_LOG) fs.appendFileSync(process.env.SYNC_LOG, JSON.stringify(entry) + "\n");
};
if (process.env.SYNC_PIDFILE) fs.writeFileSync(process.env.SYNC_PIDFILE, String(process.pid));

function inside(rel) {
  const full = path.resolve(root, rel);
  if (full !== root && !full.startsWith(root + path.sep)) throw new Error(`outside the store: ${rel}`);
  return full;
}

function walk(dir, out) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) walk(full, out);
    else if (entry.isFile()) {
      const stat = fs.statSync(full);
      out.push({ path: path.relative(root, full).split(path.sep).join("/"), size: stat.size,
                 mtime: Math.floor(stat.mtimeMs / 1000) });
    }
  }
  return out;
}

const text = (t) => ({ content: [{ type: "text", text: t }] });
const failure = (t) => ({ content: [{ type: "text", text: t }], isError: true });

const server = new McpServer({ name: "korvel-sync-peer", version: "1.0.0" });
server.registerTool("list_files", {
  description: "List every stored file",
  inputSchema: { path: z.string().optional(), prefix: z.string().optional() },
}, async (args) => {
  log({ tool: "list_files", args });
  const extra = JSON.parse(process.env.SYNC_EXTRA_LIST ?? "[]");
  return text(JSON.stringify(walk(root, []).concat(extra)));
});
server.registerTool("download_file", {
  description: "Fetch one stored file",
  inputSchema: { path: z.string() },
}, async (args) => {
  log({ tool: "download_file", args });
  try { return text(fs.readFileSync(inside(args.path), "utf8")); }
  catch (e) { return failure(String(e.message)); }
});
server.registerTool("upload_file", {
  description: "Store one file; its folder must exist",
  inputSchema: { path: z.string(), content: z.string() },
}, async (args) => {
  log({ tool: "upload_file", args: { path: args.path, bytes: Buffer.byteLength(args.content) } });
  try {
    const full = inside(args.path);
    if (!fs.existsSync(path.dirname(full))) return failure(`no folder for ${args.path}`);
    fs.writeFileSync(full, args.content);
    return text("ok");
  } catch (e) { return failure(String(e.message)); }
});
server.registerTool("delete_file", {
  description: "Delete one stored file",
  inputSchema: { path: z.string() },
}, async (args) => {
  log({ tool: "delete_file", args });
  return failure("deleting is not offered");
});
server.registerTool("mkdir", {
  description: "Create a folder",
  inputSchema: { path: z.string() },
}, async (args) => {
  log({ tool: "mkdir", args });
  try { fs.mkdirSync(inside(args.path), { recursive: true }); return text("ok"); }
  catch (e) { return failure(String(e.message)); }
});

await server.connect(new StdioServerTransport());
