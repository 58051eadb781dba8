// The MCP server dialog's fields and what saving or deleting a server does to the settings.

// The environment as "KEY=value" lines in the record's order.
export function envToText(env) {
  return Object.entries(env ?? {})
    .map(([key, value]) => key + '=' + value)
    .join('\n')
}

// Lines with "=" after at least one character: the trimmed text before the first "=" maps to the
// trimmed text after it; other lines are ignored and a later key wins.
export function parseEnv(text) {
  const env = {}
  for (const line of text.split('\n')) {
    const at = line.indexOf('=')
    if (at < 1) continue
    const key = line.slice(0, at).trim()
    if (key === '') continue
    env[key] = line.slice(at + 1).trim()
  }
  return env
}

const NEEDS_QUOTES = /[\s"]/

// The arguments as one line: plain ones as they are, ones holding white space or a double quote
// (or empty) in double quotes with \ and " escaped, so that parseArgs gives them back.
export function argsToText(args) {
  return (args ?? [])
    .map((arg) => (arg === '' || NEEDS_QUOTES.test(arg) ? '"' + arg.replace(/[\\"]/g, '\\$&') + '"' : arg))
    .join(' ')
}

// Splits at runs of white space, dropping empty pieces; a double-quoted stretch belongs to its
// piece whole (inside it \" and \\ stand for " and \). Text without quotes splits as it always did.
export function parseArgs(text) {
  const args = []
  let current = ''
  let started = false
  let quoted = false
  for (let i = 0; i < text.length; i++) {
    const ch = text[i]
    if (quoted) {
      if (ch === '\\' && (text[i + 1] === '"' || text[i + 1] === '\\')) current += text[++i]
      else if (ch === '"') quoted = false
      else current += ch
    } else if (ch === '"') {
      quoted = true
      started = true
    } else if (/\s/.test(ch)) {
      if (started) args.push(current)
      current = ''
      started = false
    } else {
      current += ch
      started = true
    }
  }
  if (started) args.push(current)
  return args
}

// The dialog's fields for a server (or empty ones for a new server).
export function formFromServer(server) {
  if (!server) return { name: '', command: '', args: '', env: '' }
  return {
    name: server.name,
    command: server.command,
    args: argsToText(server.args),
    env: envToText(server.env),
  }
}

// The record the dialog saves. An edited server keeps its enabled flag and tool map, which the
// dialog does not show; a new one is enabled with an empty tool map.
export function serverFromForm(form, existing = null) {
  return {
    name: form.name.trim(),
    command: form.command.trim(),
    args: parseArgs(form.args),
    env: parseEnv(form.env),
    enabled: existing ? existing.enabled !== false : true,
    tool_map: existing?.tool_map ? JSON.parse(JSON.stringify(existing.tool_map)) : {},
  }
}

// Why the dialog cannot save yet: "empty" (name or command missing), "taken" (another server has
// the name), or null. originalName is the name the dialog was opened with (null when adding).
export function formProblem(form, servers, originalName = null) {
  const name = form.name.trim()
  if (name === '' || form.command.trim() === '') return 'empty'
  const other = servers.some((s) => s.name === name && !(originalName !== null && s.name === originalName))
  return other ? 'taken' : null
}

// {mcp_configs, active_mcp} after saving record: an edit replaces the first server named
// originalName (the active server follows a rename), an addition appends; with no active server
// the saved one becomes active.
export function saveServer({ mcp_configs, active_mcp }, originalName, record) {
  const configs = [...mcp_configs]
  let active = active_mcp
  const at = originalName === null ? -1 : configs.findIndex((s) => s.name === originalName)
  if (at >= 0) {
    configs[at] = record
    if (active === originalName && record.name !== originalName) active = record.name
  } else {
    configs.push(record)
  }
  if (!active) active = record.name
  return { mcp_configs: configs, active_mcp: active }
}

// {mcp_configs, active_mcp} after deleting every server called name; when it was the active one
// the first remaining server becomes active, or none.
export function deleteServer({ mcp_configs, active_mcp }, name) {
  const configs = mcp_configs.filter((s) => s.name !== name)
  const active = active_mcp === name ? (configs[0]?.name ?? null) : active_mcp
  return { mcp_configs: configs, active_mcp: active }
}

// The schedule field's text as minutes: a whole number of 0 or more, or null for anything else.
export function parseSchedule(text) {
  const trimmed = String(text).trim()
  if (!/^\d+$/.test(trimmed)) return null
  const value = Number(trimmed)
  return Number.isSafeInteger(value) ? value : null
}
