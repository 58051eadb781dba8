// The index and search commands. Each holds the vault lock for its whole body.
#include "index/queries.hpp"

#include "app/command_table.hpp"
#include "index/build.hpp"
#include "index/cache.hpp"
#include "index/records_json.hpp"
#include "vault/access.hpp"

namespace korvel {

namespace {

// The list of all notes, with room in front of it for the reply's envelope ({"ok":): a list of
// a hundred megabytes is wrapped where it lies rather than copied into a new string.
Answer note_list_answer(const NotesMap& notes) {
  // Six spaces, one for each byte of {"ok":, so the list's own opening bracket lands at offset 6
  // and the envelope can be written over the padding without moving the list.
  constexpr std::string_view kEnvelopeRoom = "      ";
  // The offset comes from the same constant as the padding; if the two differed, the reply would
  // start inside the spaces or inside the list.
  return Answer::text_in(note_list_text(notes, kEnvelopeRoom), kEnvelopeRoom.size());
}

// The query is normalized first, and one that comes out empty is answered with an empty list
// before with_open_vault is called, so that answer does not depend on a vault being open.
Result<Answer> search_files_cmd(App& app, const Args& args) {
  KV_TRY(query, args.text("query"));
  std::string q = normalize_query(query);
  if (q.empty()) return Json::array();
  return with_open_vault(app, [&](VaultState& vault) -> Result<Answer> {
    return Answer::text(search_hits_text(search_files(vault.notes, q)));
  });
}

Result<Answer> search_content_cmd(App& app, const Args& args) {
  KV_TRY(query, args.text("query"));
  std::string q = normalize_query(query);
  if (q.empty()) return Json::array();
  // q is captured by reference, which holds because the callback runs before this function returns
  // its answer.
  return with_open_vault(app, [&](VaultState& vault) -> Result<Answer> {
    return Answer::text(content_hits_text(search_content(vault.root, vault.notes, q)));
  });
}

Result<Answer> search_by_tag_cmd(App& app, const Args& args) {
  KV_TRY(tag, args.text("tag"));
  // There is no early answer for an empty tag here, unlike the two searches above: it goes through
  // with_open_vault and on to search_by_tag.
  std::string q = normalize_query(tag);
  return with_open_vault(app, [&](VaultState& vault) -> Result<Answer> {
    return Answer::text(search_hits_text(search_by_tag(vault.notes, q)));
  });
}

Result<Answer> rebuild_index_cmd(App& app, const Args&) {
  return with_open_vault(app, [](VaultState& vault) -> Result<Answer> {
    // The new map replaces the old one first, so that the cache file and the answer are both made
    // from it. save_index_cache drops a queued save of the same file and waits for one in
    // progress, so older records cannot land on top of these.
    vault.notes = build_index(vault.root);
    save_index_cache(vault.notes, vault.cache_path);
    return note_list_answer(vault.notes);
  });
}

Result<Answer> get_all_notes_cmd(App& app, const Args&) {
  return with_vault_or(app, Json::array(),
                       [](VaultState& vault) { return note_list_answer(vault.notes); });
}

Result<Answer> get_tags_cmd(App& app, const Args&) {
  return with_vault_or(app, Json::array(),
                       [](VaultState& vault) { return tag_counts_json(count_tags(vault.notes)); });
}

Result<Answer> get_backlinks_cmd(App& app, const Args& args) {
  KV_TRY(path, args.text("path"));
  return with_vault_or(app, Json::array(), [&](VaultState& vault) {
    return Answer::text(backlinks_text(find_backlinks(vault.notes, path)));
  });
}

Result<Answer> resolve_link_cmd(App& app, const Args& args) {
  KV_TRY(target, args.text("target"));
  // The fallback is null rather than an empty array, because this command answers with one target
  // and not with a list.
  return with_vault_or(app, Json(nullptr), [&](VaultState& vault) {
    return link_target_json(match_link_target(vault.notes, target));
  });
}

const Command kCommands[] = {
    {"search_files", Runs::Sync, search_files_cmd},
    {"search_content", Runs::Sync, search_content_cmd},
    {"search_by_tag", Runs::Sync, search_by_tag_cmd},
    {"rebuild_index", Runs::Sync, rebuild_index_cmd},
    {"get_all_notes", Runs::Sync, get_all_notes_cmd},
    {"get_tags", Runs::Sync, get_tags_cmd},
    {"get_backlinks", Runs::Sync, get_backlinks_cmd},
    {"resolve_link", Runs::Sync, resolve_link_cmd},
};

}  // namespace

// The span points into a static array, so it stays valid for as long as the program runs.
std::span<const Command> query_commands() {
  return kCommands;
}

}  // namespace korvel
