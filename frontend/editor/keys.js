// Keyboard rules shared by the page's one-line inputs. Pure.

// True for the Enter that only confirms an input method's composition (choosing
// the characters of a Chinese or Japanese word): it must not also take the
// input. Browsers mark it while composing; some report it after the
// composition ended, with the key code 229 of the input method.
export function confirmsComposition(event) {
  return event.isComposing === true || event.keyCode === 229
}
