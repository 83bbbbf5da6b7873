// The 8-bit forms of the user's texts on Windows: a code page's own bytes, its default
// character for what it lacks, never a look-alike.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/windows/wide_text.h"

namespace vemba {
namespace {

TEST(CodePageText, OwnBytesOrTheDefaultCharacterNeverALookAlike) {
    struct Case {
        unsigned codePage;
        std::string utf8;
        std::string form;
    } const cases[] = {
        {936, "\xE5\xAD\xA6\xE7\x94\x9F" "2024", "\xD1\xA7\xC9\xFA" "2024"},  // 学生2024 in GBK
        {936, "\xED\x95\x9C", "?"},                                           // 한: not in GBK
        {1252, "caf\xC3\xA9", "caf\xE9"},                                      // café
        {1252, "\xE5\xAD\xA6", "?"},                                           // 学: not in 1252
        {1252, "\xC4\x81", "?"},      // ā: 1252's best fit would send "a", another password
        {1252, "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToCodePage(c.utf8, c.codePage), c.form) << c.codePage << " " << c.utf8;
}

}  // namespace
}  // namespace vemba
