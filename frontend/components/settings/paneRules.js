// Small rules of the AI and appearance panes.

// Each provider's base address and model, set when the provider is chosen.
export const PROVIDER_DEFAULTS = {
  openai: { ai_base_url: 'https://api.openai.com/v1', ai_model: 'gpt-4o-mini' },
  anthropic: { ai_base_url: 'https://api.anthropic.com', ai_model: 'claude-sonnet-4-20250514' },
}

export function providerSettings(provider) {
  const key = provider === 'anthropic' ? 'anthropic' : 'openai'
  return { ai_provider: key, ...PROVIDER_DEFAULTS[key] }
}

// The settings entry of a snippet typed as name: trimmed, with ".css" added unless it already
// ends with it in any case.
export function snippetEntryName(typed) {
  const name = typed.trim()
  return name.toLowerCase().endsWith('.css') ? name : name + '.css'
}
