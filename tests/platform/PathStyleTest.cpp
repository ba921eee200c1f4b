/*
 * Runs AfterHomeMark over a table of paths in both styles and compares what follows a leading
 * tilde. An empty rest and no rest are different answers: "~" gives "", while "~user/Games" gives
 * nullopt. A backslash ends the mark only in the Windows style, whereas a slash does so in both.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "platform/PathStyle.h"

namespace {

TEST(AfterHomeMark, OnlyALoneTildeOrOneBeforeASeparatorIsTheHomeFolder) {
    constexpr auto W = PathStyle::Windows, P = PathStyle::Posix;
    struct Case {
        std::string_view path;
        PathStyle style;
        std::optional<std::string_view> rest;
    };
    const Case cases[] = {
        {"~", W, ""},
        {"~", P, ""},
        {"~\\Games\\Demo", W, "\\Games\\Demo"},
        {"~/Games/Demo", W, "/Games/Demo"},
        {"~/Games/Demo", P, "/Games/Demo"},
        {"~\\Games", P, std::nullopt},  // an ordinary character in a POSIX name
        {"~user\\Games", W, std::nullopt},
        {"~user/Games", P, std::nullopt},
        {"Games\\~\\Demo", W, std::nullopt},
        {"", W, std::nullopt},
        {"C:\\~", W, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.style == W ? " (Windows)" : " (POSIX)"));
        EXPECT_EQ(AfterHomeMark(c.path, c.style), c.rest);
    }
}

}  // namespace
