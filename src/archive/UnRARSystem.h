#pragma once
// What the extractor needs of the system beside the platform layer: the
// process settings the library reads (character type, time zone) and paths
// of our UTF-8 strings for std::filesystem. One implementation per system.

#include <filesystem>
#include <string>

// True when the library's narrow names are UTF-8 in this process.
bool CharacterTypeIsUtf8();

// The path a string of ours names (bytes on Linux, UTF-8 on Windows), and back.
std::filesystem::path PathOf(const std::string& text);
std::string TextOf(const std::filesystem::path& path);
