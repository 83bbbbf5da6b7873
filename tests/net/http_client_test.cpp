// HTTP client: request bytes, answer head parsing, status classes, time-outs, caps,
// cancellation, against servers of our own on 127.0.0.1.
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/net/test_server.h"

namespace vemba {
namespace {

using namespace std::chrono_literals;
using test::Fast;
using test::TestServer;
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so changes to the wall clock cannot move the timing bounds the tests
// check; returns fractional seconds.
double SecondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Sends text, then keeps the connection open without a further byte.
TestServer::Behaviour SendThenSilent(std::string text) {
    // The lambda holds its own copy of text, so every connection the server hands it gets the same
    // bytes after this factory has returned.
    return [text](TestServer::Socket fd, const std::atomic<bool>& stop) {
        TestServer::SendAll(fd, text);
        // After the bytes, the connection stays open on the same stop flag, so the client sees
        // data and then neither more data nor a close. That is how a wait running out is told
        // apart from a closed connection.
        TestServer::Silent()(fd, stop);
    };
}

// ---- request bytes, as the server receives them --------------------------------

TEST(HttpRequest, ProbeBytesOnTheWire) {
    // The server answers with a bare 200 head. The probe must succeed first, or LastRequest would
    // not hold the full request to compare.
    TestServer server(TestServer::Answer("HTTP/1.0 200 OK\r\n\r\n"));
    ASSERT_TRUE(HttpProbe(server.Host(), Fast()));
    // Compared byte for byte: a GET of the root over HTTP/1.0, the Host line carrying exactly what
    // server.Host() returns, and an empty line with no body after it.
    EXPECT_EQ(server.LastRequest(),
              "GET / HTTP/1.0\r\n"
              "Host: " + server.Host() + "\r\n"
              "Accept: */*\r\n"
              "User-Agent: Mozilla/5.0 (Windows NT 6.1; rv:20.0) Gecko/20100101 Firefox/20.0\r\n"
              "Connection: close\r\n"
              "\r\n");
}

// The path is passed without a leading slash and goes on the request line with one. The body goes
// out unchanged after the empty line, spaces, commas and parentheses included, and Content-Length
// is its byte count.
TEST(HttpRequest, PostBytesOnTheWire) {
    TestServer server(TestServer::Answer("HTTP/1.0 200 OK\r\n\r\n"));
    const std::string body = "v=374&a=00-1A-2B-3C-4D-5E&c=ok&os=Linux 6.1.0 x86_64 (a, b)";
    HttpResult r = PostUpdateCheck(server.Host(), "tovu/8021x/check-update.php", body, Fast());
    // Streaming the failure name makes a failed assertion report which failure class came back.
    ASSERT_TRUE(r.ok) << HttpFailureName(r.failure);
    EXPECT_EQ(server.LastRequest(),
              "POST /tovu/8021x/check-update.php HTTP/1.0\r\n"
              "Host: " + server.Host() + "\r\n"
              "Content-type: application/x-www-form-urlencoded\r\n"
              "Content-Length: " + std::to_string(body.size()) + "\r\n"
              "User-Agent: wxWidgets 2.x\r\n"
              "\r\n" + body);
}

TEST(HttpRequest, TargetsThatCouldInjectAreRefusedBeforeConnecting) {
    TestServer server(TestServer::Answer("HTTP/1.0 200 OK\r\n\r\n"));
    // Three hosts that must each be refused as BadTarget: one carrying a CR LF and a further
    // header line, an empty one, and one with a space in it.
    for (const std::string& host : {server.Host() + "\r\nX-Evil: 1", std::string(""), server.Host() + " x"}) {
        HttpResult r = HttpProbeExchange(host, Fast());
        EXPECT_EQ(r.failure, HttpFailure::BadTarget) << host;
    }
    // A space in the path is refused the same way, even though the host is valid.
    EXPECT_EQ(PostUpdateCheck(server.Host(), "a b", "x", Fast()).failure, HttpFailure::BadTarget);
    // Zero connections proves the target checks happen before any socket reaches the server.
    EXPECT_EQ(server.Connections(), 0);
}

TEST(HttpRequest, SplitsHostAndPort) {
    // SplitHostPort returns whether the text is well formed and fills host and port only then. A
    // missing port means 80.
    struct Case { const char* text; bool ok; const char* host; unsigned port; };
    // Brackets are stripped from IPv6 hosts, and an unbracketed "::1" is taken whole as the host.
    // The port must be all digits in 1..65535, so "0", "65536" and "8x" are refused. An empty
    // port, an empty host and text after the closing bracket are refused too.
    const Case cases[] = {
        {"www.example.com", true, "www.example.com", 80},
        {"127.0.0.1:8080", true, "127.0.0.1", 8080},
        {"[::1]:81", true, "::1", 81},
        {"[::1]", true, "::1", 80},
        {"::1", true, "::1", 80},
        {"host:", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:8x", false, "", 0},
        {":80", false, "", 0},
        {"[::1]x", false, "", 0},
    };
    for (const auto& c : cases) {
        std::string host;
        unsigned port = 0;
        // ASSERT stops at the first case whose verdict is wrong, before its outputs are read.
        ASSERT_EQ(SplitHostPort(c.text, host, port), c.ok) << c.text;
        // Outputs are compared only for accepted texts; what a refused text leaves in host and
        // port is not checked.
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

// ---- the answer head, parsed from bytes ----------------------------------------

TEST(HttpParseHead, HeadersByNameWithoutCaseTrimmedLaterWins) {
    HttpHead head;
    std::string bytes =
        "HTTP/1.1 200 OK\r\n"
        "NEWVERSION:   375  \r\n"
        "updateUrl:http://x/y?a=b:c\r\n"
        "X-Dup: first\n"               // a bare line feed ends a line too
        "x-dup: second\r\n"
        "\r\n"
        "body bytes";
    // Header names match without regard to case. Values lose the blanks around them ("   375  "
    // becomes "375") and are split at the first colon only, so the URL keeps its later colons. A
    // repeated name keeps the last value, and a bare line feed ends a line like CR LF.
    ASSERT_EQ(ParseHttpResponse(bytes, head), HttpParse::Usable);
    EXPECT_TRUE(head.hasStatusLine);
    EXPECT_EQ(head.statusCode, 200);
    EXPECT_EQ(head.headers.Get("newVersion"), "375");
    EXPECT_EQ(head.headers.Get("UPDATEURL"), "http://x/y?a=b:c");
    EXPECT_EQ(head.headers.Get("X-DUP"), "second");
    EXPECT_FALSE(head.headers.Has("missing"));
    EXPECT_EQ(head.headers.Get("missing"), "");
    // bodyOffset points just past the empty line that ends the head, so the substring is exactly
    // the body.
    EXPECT_EQ(bytes.substr(head.bodyOffset), "body bytes");
}

TEST(HttpParseHead, StatusLineClasses) {
    // 1xx to 3xx parse as Usable. 4xx, 5xx or a missing numeric code parse as Unusable. A head
    // whose empty line has not arrived is Incomplete. A 500 is Unusable even before its head ends,
    // while a 200 waits as Incomplete with its code already filled in. Text not starting with
    // "HTTP/" is Usable with code 0.
    struct Case { const char* bytes; HttpParse want; int code; bool hasStatus; };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", HttpParse::Usable, 200, true},
        {"HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\n\r\n", HttpParse::Usable, 302, true},
        {"HTTP/1.1 100 Continue\r\n\r\n", HttpParse::Usable, 100, true},
        {"  HTTP/1.1 204 No Content\r\n\r\n", HttpParse::Usable, 204, true},  // blanks before the pieces
        {"HTTP/1.0 404 Not Found\r\n\r\n", HttpParse::Unusable, 404, true},
        {"HTTP/1.0 500 Internal Server Error\r\n", HttpParse::Unusable, 500, true},
        {"HTTP/1.0 200 OK\r\n", HttpParse::Incomplete, 200, true},          // headers not yet ended
        {"HTTP/1.0\r\n\r\n", HttpParse::Unusable, 0, true},                  // no code at all
        {"HTTP/1.0 abc\r\n\r\n", HttpParse::Unusable, 0, true},
        {"<html>hello</html>\r\nmore", HttpParse::Usable, 0, false},          // no "HTTP/": body only
        {"HTTP/1.0 200 OK", HttpParse::Incomplete, 0, false},                // first line not complete
        {"", HttpParse::Incomplete, 0, false},
    };
    for (const auto& c : cases) {
        HttpHead head;
        EXPECT_EQ(ParseHttpResponse(c.bytes, head), c.want) << c.bytes;
        // Incomplete cases whose first line is not yet complete are skipped, since their head
        // fields are not checked. The incomplete 200, whose status line is complete, still has its
        // code and flag compared.
        if (c.want != HttpParse::Incomplete || c.hasStatus) {
            EXPECT_EQ(head.statusCode, c.code) << c.bytes;
            EXPECT_EQ(head.hasStatusLine, c.hasStatus) << c.bytes;
        }
    }
}

TEST(HttpParseHead, AnswerWithoutStatusLineLosesItsFirstLine) {
    HttpHead head;
    std::string bytes = "first line\nsecond line\n";
    ASSERT_EQ(ParseHttpResponse(bytes, head), HttpParse::Usable);
    // Without a status line the first line is dropped and the body starts at the second line.
    EXPECT_EQ(bytes.substr(head.bodyOffset), "second line\n");
    // Such an answer is still given the placeholder Content-Length and Content-Type values shown
    // here, so lookups find them.
    EXPECT_EQ(head.headers.Get("Content-Length"), "-1");
    EXPECT_EQ(head.headers.Get("Content-Type"), "none/none");
}

// ParseFinalHttpResponse skips every 1xx head and parses the head that follows. Headers are
// cleared at each new head, so 999 from an interim head never reaches the result. A lone 100 stays
// Incomplete with no status line, because the final answer has not arrived.
TEST(HttpParseHead, FinalAnswerFollowsInterimOnes) {
    struct Case {
        const char* bytes;
        HttpParse want;
        int code;
        bool hasStatus;
        const char* newVersion;   // header of the final answer ("" when absent)
        const char* body;
    };
    const Case cases[] = {
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nnewVersion: 375\r\n\r\nbody", HttpParse::Usable, 200,
         true, "375", "body"},
        // Several interim answers; their headers do not carry over to the final one.
        {"HTTP/1.1 100 Continue\r\nnewVersion: 999\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
         "HTTP/1.1 200 OK\r\n\r\n",
         HttpParse::Usable, 200, true, "", ""},
        {"HTTP/1.1 100 Continue\r\n\r\n", HttpParse::Incomplete, 0, false, "", ""},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\n\r\n", HttpParse::Unusable, 404, true, "", ""},
        {"HTTP/1.1 100 Continue\r\n\r\nnot a status line\r\nnewVersion: 999\r\n", HttpParse::Usable, 0, false, "",
         "newVersion: 999\r\n"},
        // A 1xx head after the final answer's empty line is body.
        {"HTTP/1.0 200 OK\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n", HttpParse::Usable, 200, true, "",
         "HTTP/1.1 100 Continue\r\n\r\n"},
        {"HTTP/1.0 302 Found\r\nnewVersion: 1\r\n\r\n", HttpParse::Usable, 302, true, "1", ""},
    };
    for (const auto& c : cases) {
        const std::string bytes = c.bytes;
        HttpHead head;
        ASSERT_EQ(ParseFinalHttpResponse(bytes, head), c.want) << bytes;
        // Incomplete results carry no final head to compare.
        if (c.want == HttpParse::Incomplete) continue;
        EXPECT_EQ(head.statusCode, c.code) << bytes;
        EXPECT_EQ(head.hasStatusLine, c.hasStatus) << bytes;
        // Headers and body are compared only for Usable results; for Unusable ones only code and
        // flag matter.
        if (c.want != HttpParse::Usable) continue;
        EXPECT_EQ(head.headers.Get("newVersion"), c.newVersion) << bytes;
        EXPECT_EQ(bytes.substr(head.bodyOffset), c.body) << bytes;
    }
}

// ---- exchanges against our own servers -----------------------------------------

TEST(HttpExchange, StatusDecidesTheProbe) {
    // Through a real connection, 4xx and 5xx become Status failures. Answers with no status line
    // count as reachable. A close before the head ends, or before any byte, is Closed.
    struct Case { const char* answer; bool ok; HttpFailure failure; };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", true, HttpFailure::None},
        {"HTTP/1.0 404 Not Found\r\n\r\n", false, HttpFailure::Status},
        {"HTTP/1.1 500 Internal Server Error\r\n\r\n", false, HttpFailure::Status},
        {"It works (an old server)\nno status line at all\n", true, HttpFailure::None},
        {"plain old answer\r\n", true, HttpFailure::None},
        {"HTTP/1.1 200 OK\r\nServer: x\r\n", false, HttpFailure::Closed},   // closed inside the headers
        {"", false, HttpFailure::Closed},
    };
    for (const auto& c : cases) {
        TestServer server(TestServer::Answer(c.answer));
        HttpResult r = HttpProbeExchange(server.Host(), Fast());
        EXPECT_EQ(r.ok, c.ok) << c.answer;
        EXPECT_EQ(r.failure, c.failure) << c.answer << ": " << HttpFailureName(r.failure);
        // HttpProbe is the plain yes or no form and must agree with the exchange's ok for each
        // answer.
        EXPECT_EQ(HttpProbe(server.Host(), Fast()), c.ok) << c.answer;
    }
}

TEST(HttpExchange, ProbeTakesAnInterimAnswerAsReachable) {
    // The first head decides the probe: it neither waits for nor reads a final answer.
    const char* const answers[] = {
        "HTTP/1.1 100 Continue\r\n\r\n",
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\n\r\n",
    };
    for (const char* answer : answers) {
        // The server sends and then stays silent, so a close cannot end the exchange early.
        // Finishing fast shows the probe decided on the first head, and the 404 in the second
        // answer is never read.
        TestServer server(SendThenSilent(answer));
        const auto t0 = Clock::now();
        HttpResult r = HttpProbeExchange(server.Host(), Fast());
        EXPECT_TRUE(r.ok) << answer << ": " << HttpFailureName(r.failure);
        // The reported code is the interim 100, confirming the first head was taken as the answer.
        EXPECT_EQ(r.statusCode, 100) << answer;
        EXPECT_LT(SecondsSince(t0), 0.39) << answer;   // before the 400 ms wait runs out
    }
}

TEST(HttpExchange, PostReadsPastInterimAnswersToTheFinalOne) {
    // Interim and final answer in separate writes, the final one 100 ms later.
    TestServer server([](TestServer::Socket fd, const std::atomic<bool>&) {
        // The first write holds two interim heads, the first carrying a header the final answer
        // must not inherit.
        TestServer::SendAll(fd, "HTTP/1.1 100 Continue\r\nnewVersion: 999\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n");
        // The pause makes the client read again after the interim heads, instead of finding
        // everything in one read.
        std::this_thread::sleep_for(100ms);
        TestServer::SendAll(fd, "HTTP/1.1 200 OK\r\nnewVersion: 375\r\nContent-Length: 2\r\n\r\nok");
    });
    HttpResult r = PostUpdateCheck(server.Host(), "p", "b", Fast());
    ASSERT_TRUE(r.ok) << HttpFailureName(r.failure);
    EXPECT_EQ(r.statusCode, 200);
    // 375 comes from the final head; the 999 of the first interim head is gone.
    EXPECT_EQ(r.headers.Get("newVersion"), "375");
    // Content-Length 2 limits the body to "ok".
    EXPECT_EQ(r.body, "ok");
}

TEST(HttpExchange, InterimAnswersStayWithinTheWaitAndTheHeaderCap) {
    struct Case {
        TestServer::Behaviour behaviour;
        HttpFailure failure;
    };
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    // Forty interim answers a write: under Wine each write is a round trip to the Wine
    // server, and 2600 writes of one answer each can take longer than the deadline.
    std::string interims;
    // Each interim head is 25 bytes, so one write carries 1000 bytes. Since no final answer ever
    // comes, repeated interim heads build up until the header cap fires.
    for (int i = 0; i < 40; ++i) interims += interim;
    // One case for each way an interim answer can end: the cap, the wait running out, a close, and
    // a final error status.
    Case cases[] = {
        {TestServer::Trickle("", interims, 0ms), HttpFailure::TooLarge},  // never a final answer
        {SendThenSilent(interim), HttpFailure::Timeout},                   // one, then nothing
        {TestServer::Answer(interim), HttpFailure::Closed},                // one, then the close
        {TestServer::Answer(interim + "HTTP/1.1 500 Internal Server Error\r\n\r\n"), HttpFailure::Status},
    };
    for (auto& c : cases) {
        // The behaviour is moved out of its case, which is why the array is not const; each case
        // runs only once.
        TestServer server(std::move(c.behaviour));
        const auto t0 = Clock::now();
        HttpResult r = PostUpdateCheck(server.Host(), "p", "b", Fast());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failure, c.failure) << HttpFailureName(r.failure);
        // Every outcome must arrive within 2 s, well under the real wait lengths.
        EXPECT_LT(SecondsSince(t0), 2.0);
    }
}

TEST(HttpExchange, RedirectionIsUsableAndNotFollowed) {
    TestServer target(TestServer::Answer("HTTP/1.0 200 OK\r\n\r\n"));
    // The Location points at a live second server, so following it would show up as a connection
    // there.
    TestServer redirect(TestServer::Answer("HTTP/1.1 302 Found\r\nLocation: http://" + target.Host() + "/\r\n\r\n"));
    HttpResult r = HttpProbeExchange(redirect.Host(), Fast());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.statusCode, 302);
    // The 302 is usable as it stands, and its Location is read through the lower-case name.
    EXPECT_EQ(r.headers.Get("location"), "http://" + target.Host() + "/");
    EXPECT_EQ(redirect.Connections(), 1);
    // Zero connections on the target proves the redirect was not followed.
    EXPECT_EQ(target.Connections(), 0);
}

TEST(HttpExchange, RefusedConnectionFails) {
    // Refused is reported as Connect, kept apart from Resolve and Timeout.
    HttpResult r = HttpProbeExchange(test::RefusingHost(), Fast());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, HttpFailure::Connect);
}

TEST(HttpExchange, UnresolvableNameFailsWithinItsBound) {
    HttpOptions o = Fast();
    o.resolveTimeout = 1500ms;
    auto t0 = Clock::now();
    // A name under the reserved .invalid domain never resolves, so only the resolve bound can end
    // the lookup early.
    HttpResult r = HttpProbeExchange("no-such-host.invalid", o);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, HttpFailure::Resolve);
    // 1.9 s leaves 400 ms over the 1500 ms resolve bound.
    EXPECT_LT(SecondsSince(t0), 1.9);
}

TEST(HttpExchange, NamesResolveAndALookupPastItsBoundIsAbandoned) {
    TestServer server(TestServer::Answer("HTTP/1.0 200 OK\r\n\r\n"));
    const std::string host = "localhost:" + std::to_string(server.Port());
    // localhost goes through name resolution instead of a literal address.
    EXPECT_TRUE(HttpProbe(host, Fast()));   // 127.0.0.1 is tried before ::1

    // With no time for the lookup, the caller leaves at once and the helper thread
    // cleans up after itself whenever its answer comes.
    HttpOptions o = Fast();
    // With no time allowed, each attempt either finds the lookup already done (ok) or reports
    // Resolve. Twenty attempts under 1 s show that the caller never waits for the lookup.
    o.resolveTimeout = 0ms;
    auto t0 = Clock::now();
    for (int i = 0; i < 20; ++i) {
        HttpResult r = HttpProbeExchange(host, o);
        EXPECT_TRUE(r.ok || r.failure == HttpFailure::Resolve) << HttpFailureName(r.failure);
    }
    EXPECT_LT(SecondsSince(t0), 1.0);
}

TEST(HttpExchange, SilentServerTimesOutAfterTheWait) {
    TestServer server(TestServer::Silent());
    HttpOptions o = Fast();
    auto t0 = Clock::now();
    HttpResult r = HttpProbeExchange(server.Host(), o);
    double took = SecondsSince(t0);
    EXPECT_EQ(r.failure, HttpFailure::Timeout);
    // The lower bound shows the time-out waits the full 400 ms instead of giving up at once.
    EXPECT_GE(took, 0.39);
    EXPECT_LT(took, 1.5);
}

TEST(HttpExchange, SilentServerProbeGivesUpAfterThreeSeconds) {
    TestServer server(TestServer::Silent());
    auto t0 = Clock::now();
    // Called without options, the probe uses its default 3 s wait.
    EXPECT_FALSE(HttpProbe(server.Host()));   // the real probe options: 3 s per wait
    double took = SecondsSince(t0);
    EXPECT_GE(took, 2.95);
    EXPECT_LT(took, 4.5);
}

TEST(HttpExchange, EndlessHeaderStopsAtTheCap) {
    // Trickle sends its first text and then repeats the second, here a header line of just over
    // 1000 bytes, with no pause and no end. The head never ends, so only the header cap can stop
    // it, within 2 s.
    TestServer server(TestServer::Trickle("HTTP/1.0 200 OK\r\n", "X-Filler: " + std::string(1000, 'a') + "\r\n", 0ms));
    auto t0 = Clock::now();
    HttpResult r = HttpProbeExchange(server.Host(), Fast());
    EXPECT_EQ(r.failure, HttpFailure::TooLarge);
    EXPECT_LT(SecondsSince(t0), 2.0);
}

TEST(HttpExchange, EndlessHeaderLineWithoutLineFeedStopsAtTheCap) {
    // The repeated text has no line feed, so the cap counts bytes, not lines.
    TestServer server(TestServer::Trickle("HTTP/1.0 200 OK\r\nX-Long: ", std::string(4096, 'b'), 0ms));
    EXPECT_EQ(HttpProbeExchange(server.Host(), Fast()).failure, HttpFailure::TooLarge);
}

TEST(HttpExchange, EndlessBodyStopsAtTheCap) {
    TestServer server(TestServer::Trickle("HTTP/1.0 200 OK\r\n\r\n", std::string(8192, 'c'), 0ms));
    HttpOptions o = Fast();
    HttpResult r = PostUpdateCheck(server.Host(), "p", "b", o);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, HttpFailure::TooLarge);
    // On TooLarge no partial body is returned.
    EXPECT_TRUE(r.body.empty());
}

TEST(HttpExchange, SlowTrickleIsStoppedByTheDeadline) {
    // A byte every 50 ms never trips the 400 ms wait; the 1.2 s deadline ends it.
    TestServer server(TestServer::Trickle("HTTP/1.0 200 OK\r\n", "x", 50ms));
    HttpOptions o = Fast();
    // Each byte arrives before the 400 ms wait runs out and restarts it; the overall deadline of
    // 1200 ms is what ends the exchange.
    o.deadline = 1200ms;
    auto t0 = Clock::now();
    HttpResult r = HttpProbeExchange(server.Host(), o);
    double took = SecondsSince(t0);
    EXPECT_EQ(r.failure, HttpFailure::Timeout);
    EXPECT_GE(took, 1.15);
    EXPECT_LT(took, 2.5);
}

TEST(HttpExchange, BodyFollowsContentLength) {
    struct Case { const char* answer; bool ok; HttpFailure failure; const char* body; };
    // Content-Length cuts off the bytes after it. Without it the body runs until the close. A body
    // shorter than declared is Closed with no body. A declared length beyond the cap fails as
    // TooLarge without waiting for the bytes. The last case sends six non-ASCII bytes with length
    // 6, so the length is counted in bytes.
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello and more", true, HttpFailure::None, "hello"},
        {"HTTP/1.0 200 OK\r\n\r\nup to the close", true, HttpFailure::None, "up to the close"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nshort", false, HttpFailure::Closed, ""},
        {"HTTP/1.0 200 OK\r\nContent-Length: 99999999\r\n\r\n", false, HttpFailure::TooLarge, ""},
        {"not http\r\nall of this is body", true, HttpFailure::None, "all of this is body"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\n\xe4\xbd\xa0\xe5\xa5\xbd", true, HttpFailure::None,
         "\xe4\xbd\xa0\xe5\xa5\xbd"},
    };
    for (const auto& c : cases) {
        TestServer server(TestServer::Answer(c.answer));
        HttpResult r = PostUpdateCheck(server.Host(), "p", "b", Fast());
        EXPECT_EQ(r.ok, c.ok) << c.answer;
        EXPECT_EQ(r.failure, c.failure) << c.answer << ": " << HttpFailureName(r.failure);
        EXPECT_EQ(r.body, c.body) << c.answer;
    }
}

TEST(HttpExchange, BodyCapCountsOnlyTheBody) {
    HttpOptions o = Fast();
    // A cap of 10 bytes makes both edges visible: 10 passes, 11 fails.
    o.maxBodyBytes = 10;
    struct Case { const char* answer; HttpFailure failure; const char* body; };
    // Only body bytes count, never head bytes. A declared 11 fails, and an undeclared body of 11
    // fails once it goes past the cap. Exactly 10 passes either way.
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123456789 and extra", HttpFailure::None, "0123456789"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 11\r\n\r\n0123456789A", HttpFailure::TooLarge, ""},
        {"HTTP/1.0 200 OK\r\n\r\n0123456789", HttpFailure::None, "0123456789"},
        {"HTTP/1.0 200 OK\r\n\r\n0123456789A", HttpFailure::TooLarge, ""},
    };
    for (const auto& c : cases) {
        TestServer server(TestServer::Answer(c.answer));
        HttpResult r = PostUpdateCheck(server.Host(), "p", "b", o);
        EXPECT_EQ(r.failure, c.failure) << c.answer << ": " << HttpFailureName(r.failure);
        EXPECT_EQ(r.body, c.body) << c.answer;
    }
}

TEST(HttpExchange, CancelAbandonsAWaitingExchange) {
    TestServer server(TestServer::Silent());
    std::atomic<bool> cancel{false};
    // UpdateCheckOptions waits 10 s, so finishing under 1 s can only come from the cancel flag.
    HttpOptions o = UpdateCheckOptions();   // 10 s per wait
    o.cancel = &cancel;
    // The thread raises the flag 200 ms in, while the client is waiting on a silent server.
    std::thread raiser([&] {
        std::this_thread::sleep_for(200ms);
        cancel = true;
    });
    auto t0 = Clock::now();
    HttpResult r = PostUpdateCheck(server.Host(), "p", "b", o);
    double took = SecondsSince(t0);
    // Joined before the checks, so the thread never outlives the cancel flag it holds by
    // reference.
    raiser.join();
    EXPECT_EQ(r.failure, HttpFailure::Cancelled);
    EXPECT_LT(took, 1.0);
}

}  // namespace
}  // namespace vemba
