// How the page words what it tells the user in the native alert box. Pure: callers translate
// the label themselves and pass the error as they caught it; the alert and confirm calls stay
// with them.
//
//   alert(errorText(error))                         the cause alone
//   alert(failureText(t('fe.importFail'), error))   "导入失败: " and the cause
//
// Questions for confirm need no composing: each is one translation with its parameters
// (translateWith('fe.confirmDel', { name })).

// The text of a failure as the user reads it. A backend command rejects with its message text,
// shown as it is; an error thrown on the page shows its message without the "Error: " prefix;
// a write the document gave up on after the file kept changing on disk ({changedOnDisk, error})
// shows the text of the last refusal, and so does a write refused because the file is gone ({gone, error}).
export function errorText(error) {
  if (error?.changedOnDisk || error?.gone) return errorText(error.error)
  if (error instanceof Error) return error.message
  return String(error)
}

// What failed, then ": " and the cause.
export function failureText(label, error) {
  return `${label}: ${errorText(error)}`
}
