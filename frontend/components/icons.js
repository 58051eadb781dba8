// The interface's icons: Lucide drawings (24-unit grid) turned into the inner
// markup of an <svg>, by their Lucide names. Only these icons are bundled.
import {
  AlertTriangle,
  Book,
  CalendarDays,
  Check,
  ChevronDown,
  ChevronLeft,
  ChevronRight,
  ChevronsLeft,
  ChevronsRight,
  Circle,
  Cloud,
  Copy,
  Download,
  ExternalLink,
  FilePlus,
  FileText,
  Folder,
  FolderPlus,
  Image,
  LayoutGrid,
  Link,
  Minus,
  MoreHorizontal,
  Moon,
  Pencil,
  Play,
  Plus,
  RefreshCw,
  Search,
  Settings,
  Share2,
  Square,
  Sun,
  Tag,
  Trash2,
  X,
} from 'lucide'

const DRAWINGS = [
  ['circle', Circle],
  ['x', X],
  ['minus', Minus],
  ['square', Square],
  ['chevron-right', ChevronRight],
  ['chevron-down', ChevronDown],
  ['chevron-left', ChevronLeft],
  ['plus', Plus],
  ['folder', Folder],
  ['folder-plus', FolderPlus],
  ['file-text', FileText],
  ['file-plus', FilePlus],
  ['search', Search],
  ['tag', Tag],
  ['calendar-days', CalendarDays],
  ['settings', Settings],
  ['sun', Sun],
  ['moon', Moon],
  ['trash-2', Trash2],
  ['pencil', Pencil],
  ['download', Download],
  ['refresh-cw', RefreshCw],
  ['image', Image],
  ['layout-grid', LayoutGrid],
  ['share-2', Share2],
  ['more-horizontal', MoreHorizontal],
  ['external-link', ExternalLink],
  ['alert-triangle', AlertTriangle],
  ['link', Link],
  ['copy', Copy],
  ['book', Book],
  ['cloud', Cloud],
  ['check', Check],
  ['chevrons-right', ChevronsRight],
  ['chevrons-left', ChevronsLeft],
  ['play', Play],
]

// The three dots of "more-horizontal" are drawn solid in the current colour.
const FILLED = { 'more-horizontal': 'circle' }

function escapeAttribute(value) {
  return String(value).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;')
}

// A Lucide icon node is a list of [tag, attributes] children.
function toMarkup(name, node) {
  return node
    .map(([tag, attributes]) => {
      const attrs = { ...attributes }
      if (FILLED[name] === tag && !attrs.fill) attrs.fill = 'currentColor'
      const text = Object.entries(attrs)
        .map(([key, value]) => ` ${key}="${escapeAttribute(value)}"`)
        .join('')
      return `<${tag}${text}/>`
    })
    .join('')
}

export const iconTable = Object.freeze(
  Object.fromEntries(DRAWINGS.map(([name, node]) => [name, toMarkup(name, node)])),
)

// The inner markup for name; any name outside the table draws the circle.
export function iconMarkup(name) {
  return Object.hasOwn(iconTable, name) ? iconTable[name] : iconTable.circle
}
