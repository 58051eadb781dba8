// Computes SHA-256 digests of long texts away from the page's thread: encoding a 2 MB note to
// UTF-8 alone holds the page for tens of milliseconds, once after every save of it.
//
// In: { id, text, withBytes }. Out: { id, hex } (lower-case hex of the digest of the text's UTF-8
// bytes), with `bytes` (those UTF-8 bytes, transferred) when withBytes asked for them, or
// { id, error } where this worker cannot compute it.
import { sha256OfBytes } from './sha256.js'

self.onmessage = async ({ data: { id, text, withBytes } }) => {
  try {
    const bytes = new TextEncoder().encode(text)
    const hex = await sha256OfBytes(bytes)
    if (withBytes) self.postMessage({ id, hex, bytes }, [bytes.buffer])
    else self.postMessage({ id, hex })
  } catch (error) {
    self.postMessage({ id, error: String(error) })
  }
}
