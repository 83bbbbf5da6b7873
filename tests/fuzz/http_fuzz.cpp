// libFuzzer target: the HTTP answer-head parser and the host text splitter on any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/http_client.h"

namespace {

void Require(bool ok) {
    if (!ok) __builtin_trap();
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

    std::string host;
    unsigned port = 0;
    if (SplitHostPort(bytes.substr(0, 300), host, port)) Require(!host.empty() && port >= 1 && port <= 65535);
    return 0;
}
