// A seeded note of `lines` lines, its blocks separated by blank lines as Markdown is written: headings,
// paragraphs with wiki links, tags, marks and inline code, lists and task lists, fenced code; `scale`
// makes the sentences longer.
export function generateNote(lines, seed = 7, scale = 1) {
  let state = seed
  const rand = (n) => {
    state = (state * 1103515245 + 12345) % 2147483648
    return state % n
  }
  const words = ['alpha', 'beta', 'gamma', 'delta', 'notes', 'graph', 'vault', 'index', 'plan', 'editor', 'render']
  const sentence = (n) => Array.from({ length: Math.round(n * scale) }, () => words[rand(words.length)]).join(' ')
  const out = []
  while (out.length < lines) {
    const kind = rand(10)
    if (kind === 0) out.push(`## ${sentence(3)} ${out.length}`)
    else if (kind < 4) {
      const n = 1 + rand(3)
      for (let i = 0; i < n; i++) out.push(`${sentence(3)} [[Note ${rand(500)}]] ${sentence(2)} #tag${rand(40)} ==${sentence(1)}== \`code\``)
    } else if (kind < 7) {
      const n = 2 + rand(5)
      for (let i = 0; i < n; i++) out.push(i % 3 === 2 ? `- [ ] ${sentence(4)}` : `- ${sentence(3)} [[Note ${rand(500)}|alias]]`)
    } else if (kind === 7) out.push('```js', `const x${out.length} = ${rand(1000)}`, 'console.log(x)', '```')
    else out.push(`${sentence(6)} **${sentence(2)}** *${sentence(1)}*`)
    out.push('')
  }
  return out.slice(0, lines).join('\n') + '\n'
}
