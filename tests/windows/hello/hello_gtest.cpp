// Shows that GoogleTest and GoogleMock cross-built for MinGW run under Wine, threads included.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

TEST(Toolchain, StdThreadRunsOnWinpthreads) {
  std::atomic<int> sum{0};
  std::vector<std::thread> threads;
  for (int i = 1; i <= 4; ++i) threads.emplace_back([&sum, i] { sum += i; });
  for (auto& t : threads) t.join();
  EXPECT_EQ(sum.load(), 10);
}

TEST(Toolchain, WideStringsRoundTripThroughWin32) {
  const std::wstring text = L"\u8fde\u63a5";  // "connect"
  // Asked first with no buffer and a size of 0, the call returns only the byte count needed;
  // because the length is -1, that count includes the terminating NUL.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), bytes, nullptr, nullptr);
  // StartsWith rather than equality, because the buffer sized from that count ends in the
  // converted NUL.
  EXPECT_THAT(utf8, ::testing::StartsWith("\xe8\xbf\x9e\xe6\x8e\xa5"));
}
