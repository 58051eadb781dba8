// Which component fills each named place of the workspace: the main views ("editor", "graph", "canvas",
// "calendar", "jot"), the left panel's tabs ("left-notes", "left-jots", "left-tags") and the right panel's
// ("right-outline", "right-backlinks", "right-props"). A place without a component stays an empty area
// that holds its spot in the layout.
//
// One entry per place, each on its own line between comments, so that views added side by side merge
// without touching each other.
import EditorPane from './EditorPane.vue'
import CalendarView from '../views/calendar/CalendarView.vue'
export const PLACES = {
  // main view: the note editor
  editor: EditorPane,
  // main view: the graph
  // main view: the canvas
  // main view: the calendar
  calendar: CalendarView,
  // main view: the jot editor
  // left panel: file explorer
  // left panel: jots
  // left panel: tags
  // right panel: outline
  // right panel: backlinks
  // right panel: properties
}
