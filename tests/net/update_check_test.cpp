// Update check: the form text, the POST it makes and what is read from the answer.
#include "net/update_check.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/os_description.h"
#include "tests/net/test_server.h"

namespace vemba {
namespace {

using namespace std::chrono_literals;
using test::Fast;
using test::TestServer;

// BuildUpdateForm is expected to put "v=374&" in front, keep the given pieces unescaped (dashes,
// spaces and parentheses stay), and append "&os=" plus the description. The running system's
// description is checked only for being non-empty and a single line, because it must fit in one
// form field.
TEST(UpdateCheck, FormTextKeepsEveryPieceAsItIs) {
    EXPECT_EQ(BuildUpdateForm("a=00-1A-2B-3C-4D-5E&c=ok", "Windows XP (build 2600, Service Pack 3)"),
              "v=374&a=00-1A-2B-3C-4D-5E&c=ok&os=Windows XP (build 2600, Service Pack 3)");
    std::string os = SystemDescription();
    EXPECT_FALSE(os.empty());
    EXPECT_EQ(os.find('\n'), std::string::npos);
}

#ifdef _WIN32
// The first four versions map to names. Any later version falls back to "Windows NT major.minor",
// and an empty service pack drops the ", ..." part inside the parentheses.
TEST(UpdateCheck, WindowsIsDescribedInTheToolkitsForm) {
    struct Case {
        unsigned major, minor, build;
        const char* servicePack;
        const char* text;
    } const cases[] = {
        {5, 0, 2195, "Service Pack 4", "Windows 2000 (build 2195, Service Pack 4)"},
        {5, 1, 2600, "Service Pack 3", "Windows XP (build 2600, Service Pack 3)"},
        {5, 2, 3790, "", "Windows Server 2003 (build 3790)"},
        {6, 0, 6002, "Service Pack 2", "Windows Vista (build 6002, Service Pack 2)"},
        {6, 1, 7601, "Service Pack 1", "Windows NT 6.1 (build 7601, Service Pack 1)"},   // newer than the names
        {10, 0, 19045, "", "Windows NT 10.0 (build 19045)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowsDescription(c.major, c.minor, c.build, c.servicePack), c.text) << c.text;

    // The running system, in that form ("Windows NT 6.1 (build 7601, Service Pack 1)" under Wine 8).
    const std::string os = SystemDescription();
    EXPECT_TRUE(os.starts_with("Windows ")) << os;
    EXPECT_NE(os.find(" (build "), std::string::npos) << os;
    EXPECT_TRUE(os.ends_with(")")) << os;
}
#endif

TEST(UpdateCheck, BuildNumberReadsLikeStrtolBaseZeroClampedTo32Bits) {
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    struct Case { const char* text; std::int32_t value; };
    // Worked values: "0x177" is hex 375. "0375" is octal 3*64+7*8+5 = 253. "089" stops at the 8
    // after the octal "0", giving 0. Values past the 32-bit range clamp to the nearest limit
    // rather than wrapping.
    const Case cases[] = {
        {"375", 375}, {"  375  ", 375}, {"0x177", 375}, {"0X177", 375}, {"0375", 253},
        {"+12", 12}, {"-7", -7}, {"374abc", 374}, {"089", 0}, {"0x", 0},
        {"", 0}, {"abc", 0}, {"2147483647", kMax}, {"2147483648", kMax},
        {"99999999999999999999999", kMax}, {"-2147483649", kMin}, {"0xFFFFFFFFFF", kMax},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseBuildNumber(c.text), c.value) << c.text;
}

TEST(UpdateCheck, PostsTheFormAndReadsTheTwoHeaders) {
    // The header names differ in case from the ones the client reads, and their values carry
    // spaces on both sides, so the expected results show case-insensitive names and trimmed
    // values. Content-Length lets the client read the body "fine".
    TestServer server(TestServer::Answer(
        "HTTP/1.1 200 OK\r\nNEWVERSION:   375  \r\nupdateUrl: http://dl.example.org/v375.zip \r\n"
        "Content-Length: 4\r\n\r\nfine"));
    const std::string form = BuildUpdateForm("a=00-1A-2B-3C-4D-5E&c=ok", "Linux 6.1.0 x86_64");
    UpdateAnswer a = RunUpdateCheck(server.Host(), form, Fast());
    ASSERT_TRUE(a.ok) << HttpFailureName(a.failure);
    EXPECT_EQ(a.newVersion, 375);
    EXPECT_EQ(a.updateUrl, "http://dl.example.org/v375.zip");
    EXPECT_EQ(a.body, "fine");
    std::string req = server.LastRequest();
    // rfind(..., 0) == 0 tests that the request begins with this request line. The next check
    // requires the form to be the last bytes of the request, which is its body.
    EXPECT_EQ(req.rfind("POST /tovu/8021x/check-update.php HTTP/1.0\r\n", 0), 0u) << req;
    EXPECT_EQ(req.substr(req.size() - form.size()), form);
}

TEST(UpdateCheck, AnswerValues) {
    struct Case { const char* headers; std::int32_t version; const char* url; };
    const Case cases[] = {
        {"newVersion: 0x177\r\n", 375, ""},
        {"newVersion: 0375\r\n", 253, ""},
        {"newVersion: 4294967296\r\nupdateUrl: u\r\n", std::numeric_limits<std::int32_t>::max(), "u"},
        {"", 0, ""},                          // a usable answer without the headers withdraws
        {"newVersion:\r\nupdateUrl:\r\n", 0, ""},
    };
    // Each case gets a fresh server, so every answer is read from its own connection. "4294967296"
    // is 2^32 and clamps to INT32_MAX. Headers that are present but empty read the same as headers
    // that are absent.
    for (const auto& c : cases) {
        TestServer server(TestServer::Answer(std::string("HTTP/1.0 200 OK\r\n") + c.headers + "\r\n"));
        UpdateAnswer a = RunUpdateCheck(server.Host(), "v=374", Fast());
        ASSERT_TRUE(a.ok) << c.headers;
        EXPECT_EQ(a.newVersion, c.version) << c.headers;
        EXPECT_EQ(a.updateUrl, c.url) << c.headers;
    }
}

TEST(UpdateCheck, AnnouncementComesFromTheFinalAnswer) {
    // The interim 100 head comes first, so the values must be read from the 200 answer that
    // follows it.
    TestServer server(TestServer::Answer(
        "HTTP/1.1 100 Continue\r\n\r\n"
        "HTTP/1.1 200 OK\r\nnewVersion: 375\r\nupdateUrl: https://dl.example.org/v375.zip\r\n\r\n"));
    UpdateAnswer a = RunUpdateCheck(server.Host(), "v=374", Fast());
    ASSERT_TRUE(a.ok) << HttpFailureName(a.failure);
    EXPECT_EQ(a.newVersion, 375);
    EXPECT_EQ(a.updateUrl, "https://dl.example.org/v375.zip");
}

TEST(UpdateCheck, AnswerWithoutStatusLineIsNoAnnouncement) {
    // Header-like lines in such an answer are body text, never an announcement, and not
    // a withdrawal either: the caller keeps what it has stored.
    const char* const answers[] = {
        "<html>portal</html>\r\nnewVersion: 999\r\nupdateUrl: http://evil.example/\r\n\r\n",
        "HTTP/1.1 100 Continue\r\n\r\nnot http\r\nnewVersion: 999\r\n\r\n",
        "\r\n",
    };
    for (const char* answer : answers) {
        TestServer server(TestServer::Answer(answer));
        UpdateAnswer a = RunUpdateCheck(server.Host(), "v=374", Fast());
        EXPECT_FALSE(a.ok) << answer;
        EXPECT_EQ(a.newVersion, 0) << answer;
        EXPECT_EQ(a.updateUrl, "") << answer;
        // A count of one means the client made only a single connection for the bad answer.
        EXPECT_EQ(server.Connections(), 1) << answer;
    }
}

TEST(UpdateCheck, FailedExchangeGivesNoAnswer) {
    // Even a newVersion header is ignored when the status is 404. RefusingHost releases its port,
    // so connecting to it fails.
    TestServer notFound(TestServer::Answer("HTTP/1.0 404 Not Found\r\nnewVersion: 999\r\n\r\n"));
    UpdateAnswer a = RunUpdateCheck(notFound.Host(), "v=374", Fast());
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.newVersion, 0);
    EXPECT_FALSE(RunUpdateCheck(test::RefusingHost(), "v=374", Fast()).ok);
}

TEST(UpdateCheck, EmptyHostMeansNoCheck) {
    UpdateAnswer a = RunUpdateCheck("", "v=374", Fast());
    EXPECT_FALSE(a.ok);
    // A failure of None tells "no check was made" apart from an exchange that failed.
    EXPECT_EQ(a.failure, HttpFailure::None);
}

}  // namespace
}  // namespace vemba
