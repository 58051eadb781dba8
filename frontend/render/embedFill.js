// Filling the embeds of a rendered note: each "kvl-embed" placeholder becomes the image, or the
// note, section or block it names (with a link to the note above it), or a message that it was
// not found or could not be read. Embeds are filled one after another, four levels deep.
// Works on one element; what it reads comes through `source`:
//   readNote(path)        a promise of the note's text
//   resolveNote(target)   the vault path the link target names, or null
//   titleOf(path)         the note's title from the index, if any
//   attachmentsDir()      the setting where bare image names live
//   renderNote(text)      the HTML of a note's text
//   notFound(name)        the message for a target that names no note
//   readFailed()          the message for an embed that could not be filled
import { assetUrl } from '../api.js'
import { embedImagePath, extractBlock, extractHeadingSection, isImagePath } from './markdown.js'

// Embeds are filled this many levels deep (the note's own embeds are level 0); deeper
// placeholders stay empty, so notes that embed each other stop.
export const EMBED_DEPTH = 4

export function createEmbedFiller(element, source) {
  const doc = element.ownerDocument
  // Embeds at depth 0 whose filling has finished (with everything inside).
  let filled = new WeakSet()
  // Each render shown gets a number; the filling for an older one stops.
  let generation = 0
  let stopped = false
  let filling = null
  let fillAgain = false

  function missing(text) {
    const div = doc.createElement('div')
    div.className = 'kvl-embed-missing'
    div.textContent = text
    return div
  }

  // The placeholders inside `container` at this depth: at depth 0 those of the note itself (not
  // those inside a filled embed) that are not filled yet.
  function holdersOf(container, depth) {
    const all = [...container.querySelectorAll('.kvl-embed')]
    if (depth > 0) return all
    return all.filter((holder) => !filled.has(holder) && !holder.parentElement?.closest('.kvl-embed'))
  }

  async function fillEmbeds(container, depth, mine) {
    if (depth >= EMBED_DEPTH) return
    for (const holder of holdersOf(container, depth)) {
      if (mine !== generation) return
      try {
        await fillEmbed(holder, depth, mine)
        if (depth === 0 && mine === generation) filled.add(holder)
      } catch {
        if (mine === generation) holder.replaceWith(missing(source.readFailed()))
      }
    }
  }

  async function fillEmbed(holder, depth, mine) {
    const target = holder.dataset.embedTarget ?? ''
    const subpath = holder.dataset.embedSub ?? ''
    if (target === '' && subpath === '') return
    if (isImagePath(target)) {
      const img = doc.createElement('img')
      img.src = assetUrl(embedImagePath(target, source.attachmentsDir()))
      img.alt = target
      holder.replaceChildren(img)
      return
    }
    const path = source.resolveNote(target)
    if (!path) {
      // The name goes in as text: it is whatever the note's author typed.
      holder.replaceChildren(missing(source.notFound(target || subpath)))
      return
    }
    const text = await source.readNote(path)
    if (mine !== generation) return
    let part = text
    if (subpath.startsWith('^')) part = extractBlock(text, subpath.slice(1))
    else if (subpath !== '') part = extractHeadingSection(text, subpath)

    const head = doc.createElement('div')
    head.className = 'kvl-embed-head'
    const link = doc.createElement('a')
    link.className = 'internal-link'
    link.dataset.target = target
    link.dataset.subpath = ''
    link.setAttribute('href', 'javascript:void(0)')
    link.textContent = source.titleOf(path) || target
    head.append(link)
    const body = doc.createElement('div')
    body.className = 'kvl-embed-body'
    body.innerHTML = source.renderNote(part)
    // The embeds inside are filled before the whole goes in, so a filling again (after any
    // change in the vault) swaps one complete embed for another and never shows it half filled.
    await fillEmbeds(body, depth + 1, mine)
    if (mine !== generation) return
    holder.replaceChildren(head, body)
  }

  // Fills the embeds in the element not filled yet, one at a time; a call while a filling runs
  // makes it look again once it is done (runs shown meanwhile, a newer render).
  function fill() {
    fillAgain = true
    if (!filling) {
      filling = (async () => {
        try {
          while (fillAgain && !stopped) {
            fillAgain = false
            await fillEmbeds(element, 0, generation)
          }
        } finally {
          filling = null
        }
      })()
    }
    return filling
  }

  return {
    fill,
    // A newer render is shown: the filling for the one before stops. Returns the render's number.
    restart: () => ++generation,
    isCurrent: (number) => number === generation,
    // What the embeds show may have changed (the note list did): the next fill fills all again.
    forget() {
      filled = new WeakSet()
    },
    stop() {
      stopped = true
      generation++
    },
  }
}
