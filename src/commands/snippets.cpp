// The CSS snippet files in the folder "snippets" of the configuration folder.
#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "app/command_table.hpp"
#include "settings/config.hpp"
#include "util/file_io.hpp"
#include "util/text.hpp"
#include "util/trim.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBadName = "非法片段文件名";
constexpr std::string_view kNewSnippet = "/* Korvel 自定义样式片段 */\n";

fs::path snippets_dir() {
  // The folder is created on each call and the outcome dropped; if it could not be made, the file
  // operation that follows fails and reports it.
  fs::path dir = config_dir() / "snippets";
  (void)io::create_dirs(dir);
  return dir;
}

// Compares in lower case, so "Dark.CSS" counts as a snippet too.
bool is_css_name(std::string_view name) {
  return ends_with(to_lower_full(name), ".css");
}

// The name must stay one file name directly inside the folder.
Status check_name(std::string_view name) {
  // A name such as "../x.css" is caught by its slash, while "." and ".." contain none and need
  // their own comparison. A NUL byte would end the path early in a system call and so name a
  // different file.
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos || name == "." || name == "..")
    return fail(kBadName);
  return {};
}

Result<Json> snippet_files(App&, const Args&) {
  fs::path dir = snippets_dir();
  std::vector<std::string> names;
  std::error_code ec;
  // Errors go to ec instead of being thrown: a folder that cannot be opened gives an empty list,
  // and an error midway ends the loop with the names found so far.
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = to_valid_utf8(it->path().filename().native());
    if (is_css_name(name)) names.push_back(std::move(name));
  }
  // Directory order is unspecified, so the names are sorted. The comparison is by bytes, which
  // puts "B.css" before "a.css".
  std::stable_sort(names.begin(), names.end());
  Json out = Json::array();
  for (auto& name : names) out.push_back(std::move(name));
  return out;
}

Result<Json> read_snippet_file(App&, const Args& args) {
  KV_TRY(name, args.text("name"));
  KV_CHECK(check_name(name));
  if (!is_css_name(name)) return fail(kBadName);
  auto text = io::read_text(snippets_dir() / name);
  if (!text) return fail("读取失败：" + text.error());
  return Json(std::move(*text));
}

Result<Json> create_snippet_file(App&, const Args& args) {
  KV_TRY(name, args.text("name"));
  KV_CHECK(check_name(name));
  // Without this, a name of nothing but spaces would become a file called spaces plus ".css".
  if (trim_unicode_space(name).empty()) return fail(kBadName);
  // "dark" becomes "dark.css", while "Dark.CSS" is kept as typed.
  std::string file_name = is_css_name(name) ? name : name + ".css";
  fs::path path = snippets_dir() / file_name;
  // Gives the clearer message for the usual case. A file that appears after this check is still
  // not overwritten, since write_new creates exclusively.
  if (io::exists(path)) return fail("同名片段已存在");
  // Created exclusively and whole: a dangling link under that name is not written through, and
  // a failed write leaves no empty snippet.
  if (auto written = io::write_new(path, kNewSnippet); !written)
    return fail("创建失败：" + written.error());
  return Json(nullptr);
}

Result<Json> delete_snippet_file(App&, const Args& args) {
  KV_TRY(name, args.text("name"));
  KV_CHECK(check_name(name));
  // Limits deletion to names that the listing would show.
  if (!is_css_name(name)) return fail(kBadName);
  if (auto removed = io::remove_file(snippets_dir() / name); !removed)
    return fail("删除失败：" + removed.error());
  return Json(nullptr);
}

const Command kCommands[] = {
    {"snippet_files", Runs::Sync, snippet_files},
    {"read_snippet_file", Runs::Sync, read_snippet_file},
    {"create_snippet_file", Runs::Sync, create_snippet_file},
    {"delete_snippet_file", Runs::Sync, delete_snippet_file},
};

}  // namespace

std::span<const Command> snippet_commands() {
  return kCommands;
}

}  // namespace korvel
