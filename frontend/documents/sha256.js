// The lower-case hex SHA-256 of a text's UTF-8 bytes, as the backend computes it of a file.
export function sha256HexHere(text) {
  return sha256OfBytes(new TextEncoder().encode(text))
}

export async function sha256OfBytes(bytes) {
  const digest = await crypto.subtle.digest('SHA-256', bytes)
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('')
}
