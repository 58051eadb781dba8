// The interface language and text lookup. Reading `currentLanguage` inside a
// render makes the component follow a switch of language at once.
import { ref } from 'vue'
import { dictionary } from './dictionary.js'

export { dictionary }

// "zh" (the default) or "en".
export const currentLanguage = ref('zh')

// The text of key in the current language; an unknown key is shown as itself.
export function translate(key) {
  const pair = dictionary[key]
  if (!pair) return key
  return currentLanguage.value === 'en' ? pair[1] : pair[0]
}

// Short name for templates.
export const t = translate

// translate(key) with every "{name}" replaced by String(params[name]), in the
// object's order. Placeholders without a parameter stay as they are.
export function translateWith(key, params = {}) {
  let text = translate(key)
  for (const [name, value] of Object.entries(params)) {
    text = text.split(`{${name}}`).join(String(value))
  }
  return text
}

// Sets the interface language and marks the root element with data-lang so
// styles can follow it. The caller passes "zh" or "en".
export function applyLanguage(lang) {
  currentLanguage.value = lang
  globalThis.document?.documentElement?.setAttribute('data-lang', lang)
}
