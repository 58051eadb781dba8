#pragma once
// The names that the walks of a vault pass over, side by side because they differ on purpose.
// Every walk passes over a name starting with "." and "node_modules". The index also passes over
// the two system folders of removable drives ("$RECYCLE.BIN", "System Volume Information"),
// which hold no notes. The folder listings and the synchronisation pass over "Thumbs.db"
// instead, the picture cache a file manager leaves in folders: never indexed anyway (it is no
// Markdown file), it would otherwise be listed and uploaded.
#include <string_view>

namespace korvel {

// Names that no walk enters or reports (the removal of stale temporary files uses these alone).
inline bool is_always_skipped(std::string_view name) {
  return name.starts_with('.') || name == "node_modules";
}

namespace index {
// Names that the index walk neither indexes nor enters.
inline bool is_skipped_name(std::string_view name) {
  return is_always_skipped(name) || name == "$RECYCLE.BIN" || name == "System Volume Information";
}
}  // namespace index

// Names that the folder listings and the synchronisation leave out, files and folders alike.
inline bool is_hidden_from_listings(std::string_view name) {
  return is_always_skipped(name) || name == "Thumbs.db";
}

}  // namespace korvel
