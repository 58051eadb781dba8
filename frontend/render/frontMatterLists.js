// A front matter's aliases and tags as the note index reads them, so the properties panel shows
// what search, links and the tag list see:
//   - "aliases" (else "alias") and "tags" (else "tag"), the first key present even when null;
//   - a string is one element, trimmed (an empty one stays); a number is one element, its text;
//     a list gives its strings trimmed, its numbers' and booleans' texts, and nothing for null,
//     lists and mappings inside it; null, a boolean and a mapping give nothing;
//   - each tag element is split at every ",", each part trimmed, empty parts dropped.
// A number's text is the index's: integers in decimal, other numbers in their shortest form with
// ".0" when they would read as an integer ("1.0", "1000.0" for 1e3), "inf", "-inf" and "NaN".
import { isAlias, isMap, isScalar, isSeq } from 'yaml'

// Trimming by the Unicode White_Space property (not JavaScript's own set).
const AROUND = /^\p{White_Space}+|\p{White_Space}+$/gu
export const trimWhiteSpace = (text) => text.replace(AROUND, '')

const UINT64_MAX = 0xffff_ffff_ffff_ffffn

function integerText(digits, prefix, negative) {
  const value = BigInt(prefix + digits)
  // Past 64 bits the digits stay as written.
  if (value > UINT64_MAX) return (negative ? '-' : '') + digits.replace(/^0+(?=.)/, '')
  if (value === 0n) return '0'
  return (negative ? '-' : '') + value.toString()
}

// The shortest digits of the value that read back as it, in fixed notation from 1e-4 up to below
// 1e16 and in exponent notation (two exponent digits at least) outside.
function shortestText(value) {
  if (value === 0) return Object.is(value, -0) ? '-0' : '0'
  const sign = value < 0 ? '-' : ''
  const [mantissa, power] = Math.abs(value).toExponential().split('e')
  const exp = Number(power)
  const digits = mantissa.replace('.', '')
  if (exp < -4 || exp >= 16) {
    const head = digits.length > 1 ? `${digits[0]}.${digits.slice(1)}` : digits
    return `${sign}${head}e${exp < 0 ? '-' : '+'}${String(Math.abs(exp)).padStart(2, '0')}`
  }
  if (exp < 0) return `${sign}0.${'0'.repeat(-exp - 1)}${digits}`
  if (exp >= digits.length - 1) return sign + digits + '0'.repeat(exp - digits.length + 1)
  return `${sign}${digits.slice(0, exp + 1)}.${digits.slice(exp + 1)}`
}

export function floatText(value) {
  if (Number.isNaN(value)) return 'NaN'
  if (!Number.isFinite(value)) return value < 0 ? '-inf' : 'inf'
  const text = shortestText(value)
  return /[.e]/.test(text) ? text : text + '.0'
}

const FLOAT = /^[-+]?(?:\.[0-9]+|[0-9]+(?:\.[0-9]*)?)(?:[eE][-+]?[0-9]+)?$/

// The text of a number written as `source` (a YAML core-schema number), or null for none.
export function numberText(source) {
  let m = /^([-+]?)([0-9]+)$/.exec(source)
  if (m) return integerText(m[2], '', m[1] === '-')
  if ((m = /^0o([0-7]+)$/.exec(source))) return integerText(m[1], '0o', false)
  if ((m = /^0x([0-9a-fA-F]+)$/.exec(source))) return integerText(m[1], '0x', false)
  if ((m = /^([-+]?)\.(?:inf|Inf|INF)$/.exec(source))) return m[1] === '-' ? '-inf' : 'inf'
  if (/^\.(?:nan|NaN|NAN)$/.test(source)) return 'NaN'
  if (FLOAT.test(source)) return floatText(Number(source))
  return null
}

// A scalar's element: its text, or null when it gives none (null, and booleans on their own).
function scalarElement(node, inList) {
  const { value } = node
  if (typeof value === 'string') return trimWhiteSpace(value)
  if (typeof value === 'number') return numberText(String(node.source ?? '')) ?? floatText(value)
  if (typeof value === 'boolean' && inList) return String(value)
  return null
}

function listOf(node, doc) {
  if (isAlias(node)) node = node.resolve(doc)
  if (isScalar(node)) {
    const element = scalarElement(node, false)
    return element === null ? [] : [element]
  }
  if (!isSeq(node)) return []
  const out = []
  for (let item of node.items) {
    if (isAlias(item)) item = item.resolve(doc)
    if (!isScalar(item)) continue
    const element = scalarElement(item, true)
    if (element !== null) out.push(element)
  }
  return out
}

// The value node of the first of the keys present (the keys compared as exact texts), or undefined.
function firstPresent(map, keys) {
  for (const key of keys) {
    const pair = map.items.find((p) => isScalar(p.key) && p.key.value === key)
    if (pair) return pair.value ?? null
  }
  return undefined
}

// {aliases, tags} of a parsed front matter (the yaml library's Document); empty unless it holds a
// mapping.
export function indexLists(doc) {
  const map = doc?.contents
  if (!isMap(map)) return { aliases: [], tags: [] }
  const aliases = listOf(firstPresent(map, ['aliases', 'alias']), doc)
  const tags = listOf(firstPresent(map, ['tags', 'tag']), doc)
    .flatMap((element) => element.split(','))
    .map(trimWhiteSpace)
    .filter((part) => part !== '')
  return { aliases, tags }
}
