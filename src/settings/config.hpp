#pragma once
// The configuration folder and the settings file in it.
#include <filesystem>
#include <string>

#include "platform/data_protection.hpp"
#include "settings/record.hpp"
#include "util/result.hpp"

namespace korvel {

inline constexpr const char* kAppIdentifier = "com.korvel.app";

// The per-user configuration folder ($XDG_CONFIG_HOME/com.korvel.app, else
// ~/.config/com.korvel.app), created on every call; a failed creation is not reported.
std::filesystem::path config_dir();

// config_dir()/settings.json.
std::filesystem::path settings_path();

// The stored settings, or the defaults when "settings.json" is missing, unreadable or invalid in
// any way. A protected AI key that cannot be opened reads as empty. Never fails.
AppSettings load_settings();
AppSettings load_settings(const platform::DataProtection& protection);

// The interface language the stored settings give ("zh" or "en" as the page reads it: the
// defaults' when the file is missing or cannot be used). Only the file is read: the AI key is not
// opened.
std::string stored_language();

// Replaces "settings.json" whole (through 'settings.tmp') and reports nothing. A key that
// cannot be protected is written as "" — never in the clear.
void write_settings(const AppSettings& settings);
void write_settings(const AppSettings& settings, const platform::DataProtection& protection);

// The same replacement for a caller that must report failure: answers "写入失败：" and the cause
// when the file could not be replaced or the key could not be protected (nothing is written then).
Status save_settings_file(const AppSettings& settings);
Status save_settings_file(const AppSettings& settings, const platform::DataProtection& protection);

// Before "settings.json" is replaced, an existing file that cannot be used is kept beside it
// under the first free name of these: "settings.invalid.json", "settings.invalid.2.json", ...
inline constexpr const char* kKeptSettingsStem = "settings.invalid";

}  // namespace korvel
