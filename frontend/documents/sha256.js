// The lower-case hex SHA-256 of a text's UTF-8 bytes, as the backend computes it of a file.
export async function sha256HexHere(text) {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text))
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('')
}
