// libFuzzer target: the HTTP answer-head parsers (first head, and final head past interim
// 1xx ones) and the host text splitter on any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/http_client.h"

namespace {

void Require(bool ok) {
    if (!ok) __builtin_trap();
}

// An interim answer: a status whose code begins with 1 (the class the parser reads).
bool Interim(const vemba::HttpHead& head) {
    int code = head.statusCode;
    while (code >= 10) code /= 10;
    return head.hasStatusLine && code == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vemba;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    HttpHead whole;
    HttpParse verdict = ParseHttpResponse(bytes, whole);
    if (verdict == HttpParse::Usable) {
        Require(whole.bodyOffset <= size);
        Require(whole.statusCode >= 0);
    }
    // A verdict reached on a prefix never changes when more bytes arrive.
    HttpHead part;
    HttpParse early = ParseHttpResponse(bytes.substr(0, size / 2), part);
    if (early != HttpParse::Incomplete) {
        Require(early == verdict);
        if (early == HttpParse::Usable) Require(part.bodyOffset == whole.bodyOffset);
    }

    // The final head: never an interim one, never before the first head's end, and the
    // first head itself whenever that one is final.
    HttpHead last;
    HttpParse finalVerdict = ParseFinalHttpResponse(bytes, last);
    if (finalVerdict == HttpParse::Usable) {
        Require(last.bodyOffset <= size);
        Require(!Interim(last));
        if (verdict == HttpParse::Usable) Require(last.bodyOffset >= whole.bodyOffset);
    }
    if (verdict != HttpParse::Incomplete && !Interim(whole)) {
        Require(finalVerdict == verdict);
        if (verdict == HttpParse::Usable) Require(last.bodyOffset == whole.bodyOffset);
    }
    HttpHead finalPart;
    HttpParse finalEarly = ParseFinalHttpResponse(bytes.substr(0, size / 2), finalPart);
    if (finalEarly != HttpParse::Incomplete) {
        Require(finalEarly == finalVerdict);
        if (finalEarly == HttpParse::Usable) Require(finalPart.bodyOffset == last.bodyOffset);
    }

    std::string host;
    unsigned port = 0;
    if (SplitHostPort(bytes.substr(0, 300), host, port)) Require(!host.empty() && port >= 1 && port <= 65535);
    return 0;
}
