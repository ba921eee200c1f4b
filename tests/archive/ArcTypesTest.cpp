/*
 * Pins the archive type enumeration and its table of display names: ordinals, the pairing of plain
 * and self-extracting types, and the exact text and length of the names. The table is indexed by
 * ordinal, so inserting or reordering a type shifts names and breaks several tests together. A
 * last test ties the exception's text to the string table.
 */
#include <gtest/gtest.h>

#include "archive/ArcTypes.h"
#include "platform/StringTable.h"

namespace {

TEST(ArcTypes, OrdinalsAreFixed) {
    EXPECT_EQ(atNA, 0);
    EXPECT_EQ(atUnknown, 3);
    EXPECT_EQ(atRAR, 19);
    EXPECT_EQ(atRarExe, 20);
    EXPECT_EQ(atZOO, 27);
    EXPECT_EQ(kArcTypeCount, 28);
}

TEST(ArcTypes, EverySelfExtractingValueFollowsItsPlainValue) {
    // Both halves of a pair must stay neighbours: atRAR is 19 and atRarExe 20.
    const std::pair<TArcType, TArcType> families[] = {
        {atARC, atArcExe}, {atARJ, atArjExe}, {atBH, atBHExe},   {atLHA, atLhaExe},       {atLZH, atLzhExe},
        {atPAK, atPakExe}, {atRAR, atRarExe}, {atZIP, atZipExe}, {atZip250, atZip250Exe},
    };
    for (auto [plain, sfx] : families) {
        EXPECT_EQ(sfx, plain + 1) << ArcTypeNames[plain];
        // Three characters are enough to include the padding of the shortest name: both BH entries
        // start with "BH ".
        EXPECT_EQ(ArcTypeNames[sfx].substr(0, 3), ArcTypeNames[plain].substr(0, 3));
        EXPECT_NE(ArcTypeNames[sfx].find("SFX"), std::string_view::npos) << ArcTypeNames[sfx];
    }
}

TEST(ArcTypes, DisplayNamesAreStoredExactly) {
    const struct {
        TArcType type;
        std::string_view name;
    } cases[] = {
        {atNA, "Not avail."},     {atUnsupported, "Unsupport."}, {atFileError, "File Error"}, {atUnknown, "Unknown   "},
        {atARC, "ARC       "},    {atBH, "BH        "},          {atBHExe, "BH  SFX   "},     {atGZip, "GZip      "},
        {atLzhExe, "LZH SFX\t"},  {atRAR, "RAR       "},         {atRarExe, "RAR SFX   "},    {atUUE, "UUE\t\t  "},
        {atZip250, "ZIP250    "}, {atZip250Exe, "ZIP250 SFX"},   {atZOO, "ZOO       "},
    };
    for (const auto& c : cases) EXPECT_EQ(ArcTypeNames[c.type], c.name) << "ordinal " << int(c.type);
}

TEST(ArcTypes, AllButTwoNamesAreTenCharactersLong) {
    for (int t = 0; t < kArcTypeCount; ++t) {
        // Tabs count as one character: "LZH SFX" and a tab make 8, "UUE" with two tabs and two
        // spaces makes 7.
        const std::size_t expected = t == atLzhExe ? 8 : t == atUUE ? 7 : 10;
        EXPECT_EQ(ArcTypeNames[t].size(), expected) << "ordinal " << t << " '" << ArcTypeNames[t] << "'";
    }
}

TEST(E_RAISE, CarriesNumberAndStringTableText) {
    const E_RAISE e(25142);
    EXPECT_EQ(e.Number(), 25142);
    EXPECT_EQ(std::string(e.what()), StringTable::LoadStr(25142));
}

}  // namespace
