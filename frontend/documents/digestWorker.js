// Computes SHA-256 digests of long texts away from the page's thread: encoding a 2 MB note to
// UTF-8 alone holds the page for tens of milliseconds, once after every save of it. For the same
// reason it also encodes a long note about to be written.
//
// In: { id, text } for a digest, { id, text, bytesOnly: true } for the UTF-8 bytes. Out: { id, hex }
// (lower-case hex of the digest of the text's UTF-8 bytes), { id, bytes } (those bytes, handed
// over), or { id, error } where this worker cannot give them.
import { sha256HexHere } from './sha256.js'

self.onmessage = async ({ data: { id, text, bytesOnly } }) => {
  try {
    if (bytesOnly) {
      const bytes = new TextEncoder().encode(text)
      self.postMessage({ id, bytes }, [bytes.buffer])
    } else {
      self.postMessage({ id, hex: await sha256HexHere(text) })
    }
  } catch (error) {
    self.postMessage({ id, error: String(error) })
  }
}
