/*
 * Turns the number of an error into the sentence shown for it. A lookup goes through two maps,
 * first the one the system's own file supplies and then the common one here, and both public
 * functions rest on that same search, so they agree on which numbers are known. The maps are
 * constant and built on first use, so no set-up call is needed before the first lookup.
 */
#include "platform/StringTable.h"

#include <map>

#include "platform/StringTableSystem.h"

namespace {

// The order of the entries has no effect, since the map sorts them by number. A number must stand
// here once: of two entries with the same key the map keeps one and drops the other without an
// error. Neighbouring literals are joined with nothing between them, so a piece that runs on must
// end with its own blank.
const std::map<int, std::string>& Texts() {
    static const std::map<int, std::string> texts = {
        {25108,
         "The archive is damaged: an entry's data or header failed its check. "
         "Get a fresh copy of the release and install again."},
        {25115,
         "A file could not be created or written in the destination folder. "
         "Check that the folder is writable and that the disk is not full."},
        {25117, "A file could not be closed. The disk may be full or have been removed."},
        {25132,
         "The next volume of the archive could not be found. "
         "Put all parts of the release in the same folder and install again."},
        {25135,
         "The archive or one of its volumes could not be opened. "
         "Check that the file is there and that you may read it."},
        {25136, "The archive could not be read. The file or the medium it lies on may be damaged."},
        {25142, "This file is not a RAR archive this installer can unpack, or the archive is damaged."},
        {25143, "No archive has been named to install from."},
        {25153, "There is not enough memory to unpack the archive. Close other programs and try again."},
        {25160, "The archive is protected by a password and none was given, so it could not be unpacked."},
        {25161, "The password is wrong: the encrypted part of the archive could not be unpacked."},
        {25162,
         "An entry of the archive was not unpacked because its name would place it outside the "
         "destination folder."},
        {25163, "A link in the archive was not unpacked because it points outside the destination folder."},
        {25164, "An installation is already in progress. Wait until it has finished."},
        {25165, "The UnRAR library reported an unexpected failure while unpacking the archive."},
        {25167, "No file could be read from the archive: it is empty or its first header is damaged."},
        {25166, "A link in the archive could not be made because the file it refers to was not unpacked."},
        {25176,
         "A link in the archive could not be made: the archive keeps its target encrypted in the old RAR 4 format, "
         "which cannot be read here. Ask the release's maker for an archive in the RAR 5 format."},
        {25169, "The destination folder cannot be written: check that you may write to it, or choose another folder."},
        {25170, "The disk is full: free some space on it, or choose a folder on another disk."},
        {25171,
         "A file could not be replaced because another program has it open. "
         "Close that program and install again."},
        {25174,
         "A file of the archive was not unpacked because it is larger than the destination's file system can "
         "hold (a FAT32 drive holds no file of 4 GB or more). Choose a folder on a disk formatted as exFAT, "
         "NTFS or ext4."},
        {25175,
         "An entry of the archive was not unpacked because its place is taken: a file lies where its path "
         "needs a folder, or a folder where it needs a file."},
    };
    return texts;
}

// Returns a pointer into one of the static maps, valid until the program ends, or null for an
// unknown number. A number present in both maps would give the system's text, as that map is
// searched first.
const std::string* Find(int id) {
    // This system's own texts first: what to install, which names it holds.
    for (const auto* table : {&StringTable::SystemTexts(), &Texts()})
        if (const auto it = table->find(id); it != table->end()) return &it->second;
    return nullptr;
}

}  // namespace

std::string StringTable::LoadStr(int id) {
    const std::string* text = Find(id);
    // The caller gets a copy. For a number in neither map, say 99999, the result is "Error 99999."
    return text ? *text : "Error " + std::to_string(id) + ".";
}

// Tells a real text from the substitute LoadStr makes up: false for 99999, though LoadStr still
// returns a sentence for it.
bool StringTable::Has(int id) { return Find(id) != nullptr; }
