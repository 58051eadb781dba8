// Computes SHA-256 digests of long texts away from the page's thread: encoding a 2 MB note to
// UTF-8 alone holds the page for tens of milliseconds, once after every save of it.
//
// In: { id, text }. Out: { id, hex } (lower-case hex of the digest of the text's UTF-8 bytes), or
// { id, error } where this worker cannot compute it.
import { sha256HexHere } from './sha256.js'

self.onmessage = async ({ data: { id, text } }) => {
  try {
    self.postMessage({ id, hex: await sha256HexHere(text) })
  } catch (error) {
    self.postMessage({ id, error: String(error) })
  }
}
