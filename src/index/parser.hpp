#pragma once
// The note parser: one Markdown note on disk to its index record. Pattern-based, stateless and
// safe to call from several threads at once.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "index/records.hpp"

namespace korvel {

// Notes larger than this are recorded without looking at their content.
inline constexpr std::uint64_t kMaxParsedNoteBytes = 8388608;

// Nothing when the file or its metadata cannot be read (missing, a folder, not a regular file).
std::optional<NoteIndex> parse_note(const std::filesystem::path& root, std::string_view rel);

// parse_note for the file `name` in the open folder `dir_fd`, recorded under `rel`.
std::optional<NoteIndex> parse_note_at(int dir_fd, const char* name, std::string_view rel);

// The record for `rel` with the given file content and metadata.
NoteIndex parse_note_content(std::string_view rel, std::string_view bytes, std::uint64_t mtime,
                             std::uint64_t size);

// The file stem of a vault-relative path: its last component ("/" or "\" separated) without the
// part from its last "."; a name whose only "." is its first character is its own stem.
std::string_view file_stem(std::string_view rel);

// Whole seconds since 1970 of a modification time, 0 before 1970.
std::uint64_t whole_seconds(std::int64_t tv_sec);

}  // namespace korvel
