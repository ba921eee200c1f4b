#pragma once
// install.ini read and checked once, in one order, with one set of texts, for
// every way the program runs: the main window shows each fault in a box, the
// command line prints it, the release check lists them all.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The values of install.ini as the program uses them.
struct TInstallIni {
    std::string Title;
    // The destination as bytes, made a full path (ExpandInstallDir); empty
    // when the key is.
    std::string InstallDir;
    std::string InstallDirGiven;  // as written in the file
    std::int32_t SpaceRequired = 0;
    // Full paths in the executable's folder, as built even when the check
    // failed.
    std::string RarFile;
    std::string DizFile;
    std::string NfoFile;
    std::string MidiFile;
    std::string AviFile;
    std::array<std::string, 4> Notes;
    std::string ScrollText;  // as written, without the credit text
};

// "The ident (Ident) on the install is empty" when Value is empty.
std::optional<std::string> IdentFilledFault(const std::string& Ident, const std::string& Value);
// "File not found (FileName)" unless a regular file of that name exists.
std::optional<std::string> FileFoundFault(const std::string& FileName);

// Reads install.ini beside the executable at ExeName. A failed check does not
// stop the reading: Fault gets its text and the next key is read, so every
// fault is told, in the order of the keys.
TInstallIni ReadInstallIni(const std::string& ExeName, const std::function<void(const std::string& Text)>& Fault);
