#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "MatchLiteral.h"
#include "NamesComponent.h"
#include "archive/AwkMain.h"

namespace {

struct MatchCase {
    const char* name;
    const char* spec;
    bool match;
};

// The worked examples, each with the rule it shows.
const MatchCase kExamples[] = {
    {"readme.txt", "*.*", true},
    {"README.TXT", "*.txt", true},  // a to z are folded
    {"readme", "*.*", true},        // ".*" appended to a name without a dot
    {"readme", "readme.*", true},
    {"readme", "*.txt", false},
    {"readme.", "*.*", false},  // final dot removed, nothing appended
    {"readme.", "readme", true},
    {"file.txt", "*.", true},                  // spec's final dot removed: a lone star
    {"docs\\readme.txt", "*.txt", true},       // '*' also covers '\'
    {"docs/readme.txt", "docs\\*.txt", true},  // '/' counts as '\'
    {"docs\\readme.txt", "readme.txt", false},
    {"file.txt", "f?le.*", true},
    {"file.txt", "file.t?", false},
    {"ab", "???", false},
    {"abc", "a*c", true},
    {"abc", "a*d", false},
    {"x.tar.gz", "*.gz", true},
    {"a.txt", "*.*.*", false},
    {"a.b", "*b.*", true},  // the remainder b gets ".*" in the recursive comparison
    {"\xC3\x84"
     "BC",
     "\xC3\xA4"
     "bc",
     false},  // only a to z are folded
    {"abc", "abc**", true},
    {"", "*.*", true},
    {"", "", false},
    {"abc", "", false},
    // Wildcards in the stored name act as wildcards too.
    {"*.txt", "readme.txt", true},
    {"doc?", "docs", true},
    {"docs/readme.txt", "docs/*.txt", true},  // the POSIX spelling of the pattern
};

TEST(WildcardMatch, WorkedExamplesAgreeWithTheLiteralMatcher) {
    NamesComponent c;
    for (const auto& row : kExamples) {
        EXPECT_EQ(c.WildcardMatch(row.name, row.spec), row.match) << row.name << " against " << row.spec;
        EXPECT_EQ(literal::WildcardMatch(row.name, row.spec), row.match)
            << "oracle: " << row.name << " against " << row.spec;
    }
}

TEST(WildcardMatch, DoesNotDependOnThePathStyle) {
    NamesComponent windows, posix;
    windows.Style = PathStyle::Windows;
    posix.Style = PathStyle::Posix;
    for (const auto& row : kExamples)
        EXPECT_EQ(windows.WildcardMatch(row.name, row.spec), posix.WildcardMatch(row.name, row.spec))
            << row.name << " against " << row.spec;
}

// Random pairs over the characters that steer the rules: letters on both
// sides of the folding, the dot, both wildcards and both separators.
TEST(WildcardMatch, AgreesWithTheLiteralMatcherOnRandomPairs) {
    NamesComponent c;
    std::mt19937 rng(20240601);
    const std::string alphabet = "abAB.*?\\/";
    const auto draw = [&](std::size_t maxLength) {
        std::string s(std::uniform_int_distribution<std::size_t>(0, maxLength)(rng), ' ');
        for (char& ch : s) ch = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
        return s;
    };
    int matches = 0;
    for (int i = 0; i < 100000; ++i) {
        const std::string name = draw(i % 3 == 0 ? 12 : 7);
        const std::string spec = draw(i % 3 == 1 ? 12 : 7);
        const bool expected = literal::WildcardMatch(name, spec);
        matches += expected;
        ASSERT_EQ(c.WildcardMatch(name, spec), expected) << '"' << name << "\" against \"" << spec << '"';
    }
    // Both answers must be well represented for the comparison to mean much.
    EXPECT_GT(matches, 10000);
    EXPECT_LT(matches, 90000);
}

// Every string over alphabet up to maxLength characters, the empty one first.
std::vector<std::string> AllStrings(const std::string& alphabet, std::size_t maxLength) {
    std::vector<std::string> all{""};
    for (std::size_t from = 0; all.back().size() < maxLength;) {
        const std::size_t to = all.size();
        for (std::size_t i = from; i < to; ++i)
            for (char ch : alphabet) all.push_back(all[i] + ch);
        from = to;
    }
    return all;
}

// Every pair of strings up to four characters long over the characters the
// rules look at (letters and separators behave alike), so that no corner of
// the dot and empty-side rules is left to chance.
TEST(WildcardMatch, AgreesWithTheLiteralMatcherOnAllShortPairs) {
    NamesComponent c;
    const std::vector<std::string> all = AllStrings("a.*?", 4);
    for (const auto& name : all)
        for (const auto& spec : all)
            ASSERT_EQ(c.WildcardMatch(name, spec), literal::WildcardMatch(name, spec))
                << '"' << name << "\" against \"" << spec << '"';
}

// "*.*" and "*", which every installation matches each entry against, are
// answered without the general walk; every name up to eight characters over
// the characters their answer turns on must still get the literal answer.
TEST(WildcardMatch, DefaultSpecificationsAgreeWithTheLiteralMatcher) {
    NamesComponent c;
    const std::vector<std::string> all = AllStrings("a./\\", 8);
    for (const char* spec : {"*.*", "*"})
        for (const auto& name : all)
            ASSERT_EQ(c.WildcardMatch(name, spec), literal::WildcardMatch(name, spec))
                << '"' << name << "\" against \"" << spec << '"';
}

// A crafted entry name must not stall the extractor: 30 stars against a
// specification of many stars settles at once (the literal matcher would
// take longer than anyone waits). The speed itself is measured in bench/.
TEST(WildcardMatch, PathologicalPairsGiveTheLiteralAnswer) {
    NamesComponent c;
    std::string stars(30, '*');
    std::string spec;
    for (int i = 0; i < 40; ++i) spec += "a*";
    EXPECT_FALSE(c.WildcardMatch(stars + "b", spec + "a"));
    EXPECT_TRUE(c.WildcardMatch(stars + "a", spec + "a"));
    EXPECT_FALSE(c.WildcardMatch(std::string(600, '*') + "b", std::string(600, '*') + ".c"));
    EXPECT_TRUE(c.WildcardMatch(std::string(3000, 'a') + ".txt", "*" + std::string(2999, '?') + "*.TXT"));
}

}  // namespace
