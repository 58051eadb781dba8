// The AI graph generator: the system prompt it is given and the reader of its answer.

export const GRAPH_SYSTEM_PROMPT = [
  '你是知识图谱生成器。根据用户描述生成图谱，输出严格 JSON，格式：',
  '{"nodes":[{"label":"节点名"}],"edges":[{"source":"节点名","target":"节点名"}]}',
  '要求：source/target 必须是 nodes 中出现过的 label；节点数控制在 30 个以内；不要输出任何解释、注释或 markdown 代码块。',
].join('\n')

// Thrown when the answer holds no graph; the view shows its own text for it.
export class NoGraphInAnswer extends Error {
  constructor() {
    super('no graph in the answer')
    this.name = 'NoGraphInAnswer'
  }
}

const asText = (value) => (value === undefined || value === null ? '' : String(value))

// Nodes {id, label} and edges {source, target} from the answer text. Code fences are dropped and
// the text from the first "{" to the last "}" is parsed; a JSON syntax error is thrown as the
// parser's error. A label names the last node that carries it; edges to unknown labels, to the
// node itself or repeating a pair in either direction are dropped.
export function readGraphAnswer(answer, newId) {
  const text = String(answer).replace(/```(?:json)?/gi, '').trim()
  const start = text.indexOf('{')
  const end = text.lastIndexOf('}')
  if (start < 0 || end < start) throw new NoGraphInAnswer()
  const data = JSON.parse(text.slice(start, end + 1))
  if (data === null || typeof data !== 'object' || !Array.isArray(data.nodes) || data.nodes.length === 0)
    throw new NoGraphInAnswer()
  const nodes = []
  const idOf = new Map()
  for (const element of data.nodes) {
    const label = asText(element?.label).trim()
    if (label === '') continue
    const node = { id: newId(), label }
    nodes.push(node)
    idOf.set(label, node.id)
  }
  const edges = []
  const pairs = new Set()
  for (const element of Array.isArray(data.edges) ? data.edges : []) {
    const a = idOf.get(asText(element?.source))
    const b = idOf.get(asText(element?.target))
    if (a === undefined || b === undefined || a === b) continue
    const key = a < b ? `${a}\n${b}` : `${b}\n${a}`
    if (pairs.has(key)) continue
    pairs.add(key)
    edges.push({ source: a, target: b })
  }
  return { nodes, edges }
}
