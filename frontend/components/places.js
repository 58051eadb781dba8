// Which component fills each named place of the workspace: the main views ("editor", "graph", "canvas",
// "calendar", "jot"), the left panel's tabs ("left-notes", "left-jots", "left-tags") and the right panel's
// ("right-outline", "right-backlinks", "right-props"). A place without a component stays an empty area
// that holds its spot in the layout.
import EditorPane from './EditorPane.vue'
import GraphView from '../views/graph/GraphView.vue'
import CanvasEditor from '../views/canvas/CanvasEditor.vue'
import CalendarView from '../views/calendar/CalendarView.vue'
import JotEditor from '../views/JotEditor.vue'
import FileExplorer from '../panels/FileExplorer.vue'
import JotPanel from '../panels/JotPanel.vue'
import TagPanel from '../panels/TagPanel.vue'
import OutlinePanel from '../panels/OutlinePanel.vue'
import BacklinksPanel from '../panels/BacklinksPanel.vue'
import PropertiesPanel from '../panels/PropertiesPanel.vue'

export const PLACES = {
  // main view: the note editor
  editor: EditorPane,
  // main view: the graph
  graph: GraphView,
  // main view: the canvas
  canvas: CanvasEditor,
  // main view: the calendar
  calendar: CalendarView,
  // main view: the jot editor
  jot: JotEditor,
  // left panel: file explorer
  'left-notes': FileExplorer,
  // left panel: jots
  'left-jots': JotPanel,
  // left panel: tags
  'left-tags': TagPanel,
  // right panel: outline
  'right-outline': OutlinePanel,
  // right panel: backlinks
  'right-backlinks': BacklinksPanel,
  // right panel: properties
  'right-props': PropertiesPanel,
}
