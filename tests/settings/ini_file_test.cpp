// The ini document: wxFileConfig escaping, parsing of hand-edited files, lines kept in place.
#include "settings/ini_file.h"

#include <random>

#include <gtest/gtest.h>

#include "settings/text_bytes.h"
#include "test_support.h"

namespace vemba {
namespace {

// Pairs a value with the exact text expected after "k=" in the file.
struct EscapeCase {
    const char* value;
    const char* inFile;
};
// Quotes are added only for a leading or trailing blank, a leading quote or a leading tab; a quote
// inside the value stays bare, a leading one becomes \" inside the quotes, and backslash, tab, CR
// and LF become \\, \t, \r and \n.
const EscapeCase kEscapes[] = {
    {"eth0", "eth0"},
    {"\\Device\\NPF_{2B1F-77}", "\\\\Device\\\\NPF_{2B1F-77}"},
    {"  leading blanks", "\"  leading blanks\""},
    {"trailing blank ", "\"trailing blank \""},
    {"\"quoted\" start", "\"\\\"quoted\\\" start\""},
    {"inner \"quote\"", "inner \"quote\""},
    {"tab\there", "tab\\there"},
    {"two\nlines\r\nend", "two\\nlines\\r\\nend"},
    {"\tstarts with tab", "\"\\tstarts with tab\""},
    {"stu$2024", "stu$2024"},
    {"%PATH%", "%PATH%"},
    {"${HOME}/$(HOME)/$HOME", "${HOME}/$(HOME)/$HOME"},
    {"a=b;c#d[e]", "a=b;c#d[e]"},
    {"张三@校园网", "张三@校园网"},
    {"", ""},
};

TEST(IniEscaping, WritesWxFileConfigFormAndReadsItBackUnchanged) {
    // Variables that an expanding reader would substitute: the values must come back as written.
    test::EnvOverride env;
    // With HOME and PATH set, any reader that expanded variables would change the $HOME, ${HOME}
    // and %PATH% cases, so their unchanged return proves no expansion.
    env.Set("HOME", "/expanded/home");
    env.Set("PATH", "/expanded/path");
    for (const auto& c : kEscapes) {
        EXPECT_EQ(IniFile::EscapeValue(c.value), c.inFile) << c.value;
        IniFile ini;
        ini.WriteText("k", c.value);
        // Serialize ends every line with CRLF, even for a single key.
        EXPECT_EQ(ini.Serialize(), std::string("k=") + c.inFile + "\r\n") << c.value;
        IniFile reread;
        reread.Parse(ini.Serialize());
        EXPECT_EQ(reread.ReadText("k"), c.value) << c.value;
    }
}

// An empty userName means the parser found no root entry of that name.
struct ParseCase {
    const char* file;
    std::optional<std::string> userName;
};
const ParseCase kParses[] = {
    {"userName=bob\r\n", "bob"},
    {"userName = bob\r\n", "bob"},
    {"   userName=bob", "bob"},
    {"USERNAME=bob\r\n", "bob"},                        // keys ignore ASCII case
    {"userName=first\r\nuserName=second\r\n", "second"},  // the later line counts
    {"\xEF\xBB\xBFuserName=bob\r\n", "bob"},            // byte-order mark dropped
    {"a=1\nuserName=bob\nb=2\n", "bob"},                // LF line ends
    {"a=1\ruserName=bob\rb=2", "bob"},                  // CR line ends
    {"userName=\"  bob\"\r\n", "  bob"},
    {"userName=\"unterminated\r\n", "unterminated"},
    {"userName=a\\qb\\\r\n", "ab"},                      // unknown escape and trailing backslash vanish
    {"userName=\r\n", ""},
    {"; userName=commented\r\n", std::nullopt},
    {"# userName=commented\r\n", std::nullopt},
    {"userName\r\n", std::nullopt},                     // no '=': kept, but no entry
    {"[Group]\r\nuserName=in a group\r\n", std::nullopt},
    {"userName=root\r\n[Group]\r\nuserName=in a group\r\n", "root"},
    {"", std::nullopt},
};

// Only entries before the first group header count: the same key inside [Group] is not read, as
// the last two non-empty cases show.
TEST(IniParsing, ReadsRootEntriesOfHandEditedFiles) {
    for (const auto& c : kParses) {
        IniFile ini;
        ini.Parse(c.file);
        EXPECT_EQ(ini.ReadText("userName"), c.userName) << c.file;
    }
}

// Each invalid byte reads as one U+FFFD (EF BF BD), yet lines that are not written keep their
// original bytes.
TEST(IniParsing, InvalidUtf8IsReadWithReplacementAndOtherLinesKeepTheirBytes) {
    const std::string file = "userName=caf\xE9 \xFF\xFE!\r\nhandKey=\xC3(\x80 raw\r\nuserAdp=eth0\r\n";
    IniFile ini;
    ini.Parse(file);
    EXPECT_EQ(ini.ReadText("userName"), "caf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD!");
    // C3 followed by '(' is a cut-off sequence and gives one replacement; the lone 80 gives
    // another.
    EXPECT_EQ(ini.ReadText("handKey"), "\xEF\xBF\xBD(\xEF\xBF\xBD raw");
    ini.WriteText("userAdp", "eth1");
    // Only the userAdp line changes; the two lines with invalid bytes come back byte for byte.
    EXPECT_EQ(ini.Serialize(), "userName=caf\xE9 \xFF\xFE!\r\nhandKey=\xC3(\x80 raw\r\nuserAdp=eth1\r\n");
}

TEST(IniWriting, ChangesLinesInPlaceAndAddsNewKeysAfterTheLastRootEntry) {
    IniFile ini;
    ini.Parse(
        "; written by hand\n"
        "userReTry = 3\n"
        "userName=old\n"
        "odd line without equals\n"
        "\n"
        "[Later]\n"
        "userName=group value\n");
    // Writing the value already stored keeps the line's own spacing, so "userReTry = 3" is not
    // normalised.
    ini.WriteLong("userReTry", 3);       // unchanged value: the line stays as the user wrote it
    ini.WriteText("userName", "new");    // changed: rewritten in place
    // The last root entry is userName, so fresh and flag follow it and come before the line
    // without '='.
    ini.WriteText("fresh", "value");     // new: after the last root entry, before the group
    // WriteBool stores true as 1.
    ini.WriteBool("flag", true);
    EXPECT_EQ(ini.Serialize(),
              "; written by hand\r\n"
              "userReTry = 3\r\n"
              "userName=new\r\n"
              "fresh=value\r\n"
              "flag=1\r\n"
              "odd line without equals\r\n"
              "\r\n"
              "[Later]\r\n"
              "userName=group value\r\n");
}

// With no root entries, a new key goes after the leading comment and just before [Group].
TEST(IniWriting, NewKeysGoBeforeTheFirstGroupWhenTheRootHasNoEntries) {
    IniFile ini;
    ini.Parse("; notes\r\n[Group]\r\nx=1\r\n");
    ini.WriteText("userName", "a");
    EXPECT_EQ(ini.Serialize(), "; notes\r\nuserName=a\r\n[Group]\r\nx=1\r\n");
}

TEST(IniWriting, DeleteRemovesEveryRootLineOfTheKeyOnly) {
    IniFile ini;
    ini.Parse("userPw=one\r\nkeep=1\r\nUSERPW=two\r\n[G]\r\nuserPw=group\r\n");
    // The key match ignores case, so USERPW=two goes as well, while userPw under [G] stays.
    EXPECT_TRUE(ini.DeleteEntry("userPw"));
    EXPECT_EQ(ini.Serialize(), "keep=1\r\n[G]\r\nuserPw=group\r\n");
    // Nothing is left to delete, so the second call returns false.
    EXPECT_FALSE(ini.DeleteEntry("userPw"));
}

struct NumberCase {
    const char* text;
    std::optional<long> asLong;
    std::optional<bool> asBool;
};
// ReadLong takes an optional sign, decimal digits and a trailing blank; ReadBool is false only for
// a zero value and true for any other number, even one too big for long, and absent for text that
// is not a number.
const NumberCase kNumbers[] = {
    {"3", 3, true},
    {"0", 0, false},
    {"000", 0, false},
    {"7 ", 7, true},
    {"+4", 4, true},
    {"-1", -1, true},
    {"2", 2, true},
    {"", std::nullopt, std::nullopt},
    {"abc", std::nullopt, std::nullopt},
    {"3x", std::nullopt, std::nullopt},
    {"0x10", std::nullopt, std::nullopt},
    {"1.5", std::nullopt, std::nullopt},
    {"+-2", std::nullopt, std::nullopt},
    {"yes", std::nullopt, std::nullopt},
    {"99999999999999999999999", std::nullopt, true},  // too big for long, but a number, not 0
};

TEST(IniNumbers, OnlyDecimalNumbersCount) {
    for (const auto& c : kNumbers) {
        IniFile ini;
        ini.Parse(std::string("n=") + c.text + "\r\n");
        EXPECT_EQ(ini.ReadLong("n"), c.asLong) << c.text;
        EXPECT_EQ(ini.ReadBool("n"), c.asBool) << c.text;
    }
    // A missing key gives no value rather than 0.
    IniFile empty;
    EXPECT_EQ(empty.ReadLong("n"), std::nullopt);
}

TEST(IniRobustness, ArbitraryFilesParseAndRewriteStably) {
    // Files stitched from the pieces that matter to the parser, in any order.
    const std::string kPieces[] = {"userName", "userAdp", "=", " ", "\t", "\\", "\"", "\r", "\n", "\r\n", "[", "]",
                             ";", "#", "x", "\xFF", "\xE5\xBC", "\xEF\xBB\xBF", std::string(1, '\0')};
    // The fixed seed makes every failing round reproducible by its number.
    std::mt19937 rng(20240607);
    for (int round = 0; round < 3000; ++round) {
        std::string file;
        // rng() % 40 gives 0 to 39 pieces, so empty files are tried too.
        const int pieces = static_cast<int>(rng() % 40);
        for (int i = 0; i < pieces; ++i) file += kPieces[rng() % std::size(kPieces)];
        IniFile ini;
        ini.Parse(file);
        const auto name = ini.ReadText("userName");
        if (name) {
            // Even when the pieces include FF, a cut-off character or NUL, the value read must be
            // valid UTF-8.
            EXPECT_TRUE(IsValidUtf8(*name)) << round;
        }
        const std::string once = ini.Serialize();
        IniFile again;
        again.Parse(once);
        // Once a file has been parsed and written, serialising it again must give the same bytes.
        EXPECT_EQ(again.Serialize(), once) << round;
        EXPECT_EQ(again.ReadText("userName"), name) << round;
        // A value with a leading and trailing blank, a backslash, a tab and quotes must survive
        // one more write and parse without disturbing userName.
        again.WriteText("userAdp", " \\dev\t\"x\" ");
        IniFile third;
        third.Parse(again.Serialize());
        EXPECT_EQ(third.ReadText("userAdp"), " \\dev\t\"x\" ") << round;
        EXPECT_EQ(third.ReadText("userName"), name) << round;
    }
}

}  // namespace
}  // namespace vemba
