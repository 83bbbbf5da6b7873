#!/usr/bin/env bash
# Builds the fuzz targets (received frames, HTTP answers, the settings file and the run
# log) with clang's libFuzzer and runs each for a bounded time.
# Usage: run_fuzz.sh [work-dir] [seconds]   (exit 77: clang++ or libFuzzer missing)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="${1:-$root/build-fuzz}"
seconds="${2:-20}"
cxx="${CLANGXX:-clang++}"

if ! command -v "$cxx" >/dev/null; then
    echo "SKIP: $cxx not found" >&2
    exit 77
fi
mkdir -p "$work/corpus"
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
        "$cxx" -x c++ -fsanitize=fuzzer - -o "$work/probe" 2>/dev/null; then
    echo "SKIP: $cxx cannot link with -fsanitize=fuzzer" >&2
    exit 77
fi

"$cxx" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" "$root/tests/fuzz/frame_fuzz.cpp" "$root/auth/frame_builder.cpp" "$root/auth/failure_code.cpp" \
    "$root"/crypto/*.cpp -o "$work/frame_fuzz"

# Seeds: an empty frame, a zero-padded one, and a failure frame carrying a code.
printf '' >"$work/corpus/empty"
head -c 64 /dev/zero >"$work/corpus/zeros64"
{ head -c 30 /dev/zero; printf '303'; head -c 31 /dev/zero; } >"$work/corpus/code303"

"$work/frame_fuzz" -max_total_time="$seconds" -max_len=1600 -print_final_stats=1 "$work/corpus"
"$cxx" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$root" "$root/tests/fuzz/http_fuzz.cpp" "$root/net/http_client.cpp" "$root/net/adapter_route.cpp" "$root/platform/linux/socket_io.cpp" "$root/platform/linux/interface_route.cpp" -o "$work/http_fuzz" && mkdir -p "$work/http_corpus" && printf 'HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody' >"$work/http_corpus/ok" && printf 'HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n' >"$work/http_corpus/interim" && "$work/http_fuzz" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$work/http_corpus"

# The files: a settings document and a run log of any content.
"$cxx" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$root" \
    "$root/tests/fuzz/file_fuzz.cpp" "$root/settings/ini_file.cpp" "$root/settings/text_bytes.cpp" \
    "$root/platform/linux/file_io.cpp" "$root/platform/linux/system_text.cpp" "$root/settings/run_log.cpp" \
    -o "$work/file_fuzz"
mkdir -p "$work/file_corpus"
printf '\0userName=alice\r\nuserAdp=\\\\Device\\\\NPF_{1}\r\n' >"$work/file_corpus/settings"
printf '\xff\xfe2\x000\x00\r\x00\n\x00' >"$work/file_corpus/utf16"
rm -rf "$work/tmp" && mkdir -p "$work/tmp"   # the run log's folder goes here
TMPDIR="$work/tmp" "$work/file_fuzz" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$work/file_corpus"
