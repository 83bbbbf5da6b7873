// Tests of the run log file writer: content, line ends, encodings, failures, two writers.
#include "settings/run_log.h"

#include <gtest/gtest.h>
#if defined(_WIN32)
#include "platform/file_io.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/settings/test_support.h"

namespace {

namespace fs = std::filesystem;
using vemba::AppendRunLogLine;

// Declared ahead because the fixture's AppendUnprivileged calls it before its definition.
std::string Unprivileged(const std::function<std::string()>& fn);

// The exact bytes one Append with its default text adds: date stamp, time stamp, text and CRLF.
const std::string kLine = "2013-05-06 09:05:07 网络正常\r\n";

// Binary mode on both helpers, so no line-end translation hides the bytes the writer produced.
std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class RunLogFile : public ::testing::Test {
protected:
    // The folder starts writable at 0755, so the permission tests know where they begin; m_dir is
    // the same folder as UTF-8 with a separator appended, the form AppendRunLogLine is given.
    void SetUp() override {
        ASSERT_FALSE(m_temp.path().empty());
        m_root = vemba::test::FsPath(m_temp.path());
        fs::permissions(m_root, fs::perms(0755));
        m_dir = m_temp.path() + vemba::test::kSeparator;
        m_file = m_root / "RunLog.txt";
    }
    bool Append(const std::string& text = "网络正常") {
        return AppendRunLogLine(m_dir, "2013-05-06 ", "09:05:07 ", text);
    }
    bool AppendUnprivileged() {
        // The result crosses the process boundary as the text "1" or "0", so only an exact "1"
        // counts as success.
        return Unprivileged([this] { return std::string(Append() ? "1" : "0"); }) == "1";
    }

    vemba::test::TempDir m_temp;  // removed with all it holds, also when read-only
    fs::path m_root, m_file;
    std::string m_dir;
};

// Sets the permission bits of the log's folder: on Windows, where folders have none that
// count, a folder without write bits gets an access entry that denies the user new files.
// False when the system still lets the user write there.
bool SetFolderMode(const fs::path& dir, fs::perms mode) {
#if defined(_WIN32)
    // Only the owner's write bit decides; other bits have no counterpart on Windows.
    const bool writable = (mode & fs::perms::owner_write) != fs::perms::none;
    // A failed attempt to make the folder writable still reports true; false means only that
    // denying write did not take.
    return vemba::test::SetFolderWritable(vemba::test::Utf8Path(dir), writable) || writable;
#else
    fs::permissions(dir, mode);
    return true;
#endif
}

// Runs fn as a user without write permission and returns its result: as root the
// permission bits are not enforced, so fn then runs in a child that has become nobody.
// Windows keeps the read-only mark and access lists also for administrators.
std::string Unprivileged(const std::function<std::string()>& fn) {
#if defined(_WIN32)
    return fn();
#else
    // A user who is not root is already bound by the permission bits, so fn runs in place.
    if (::geteuid() != 0) return fn();
    int out[2];
    if (::pipe(out) != 0) return "pipe failed";
    // The child runs fn and sends its result back through the pipe; the parent reads it.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        // The group is dropped before the user, because after setuid gives up root setgid is no
        // longer allowed; failing either ends the child with status 2.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        // Test failures raised inside the child stay in the child; only this string and the exit
        // status reach the parent.
        const std::string result = fn();
        // _exit skips the atexit handlers and static destructors of the copied parent state;
        // status 1 marks a short write.
        const bool sent = ::write(out[1], result.data(), result.size()) ==
                          static_cast<ssize_t>(result.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(out[1]);
    std::string result;
    char buf[256];
    // Reads until end of file, which comes once the child exits, since the parent has already
    // closed its own write end.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) result.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child as nobody failed";
    return result;
#endif
}

TEST(RunLogStamps, FormatsDateAndTimeWithTwoDigitFields) {
    struct Case { vemba::LocalTime t; const char* date; const char* time; };
    // Single-digit months, days and times get a leading zero, and each stamp ends with one blank.
    const Case cases[] = {
        {{2013, 5, 6, 9, 5, 7}, "2013-05-06 ", "09:05:07 "},
        {{2013, 1, 9, 0, 0, 0}, "2013-01-09 ", "00:00:00 "},
        {{2024, 12, 31, 23, 59, 59}, "2024-12-31 ", "23:59:59 "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vemba::FormatDateStamp(c.t), c.date);
        EXPECT_EQ(vemba::FormatTimeStamp(c.t), c.time);
    }
}

// Only ranges can be checked against the clock: a year of at least 2020 rules out years counted
// from 1900, and months 1 to 12 rule out counting from zero.
TEST(RunLogStamps, LocalReadingHasCalendarMonthAndFullYear) {
    const vemba::LocalTime t = vemba::ReadLocalTime();
    EXPECT_GE(t.year, 2020);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_GE(t.day, 1);
    EXPECT_LE(t.hour, 23);
}

TEST_F(RunLogFile, FirstLineCreatesTheFileWithExactlyThatLine) {
    ASSERT_FALSE(fs::exists(m_file));
    EXPECT_TRUE(Append());
    EXPECT_EQ(ReadBytes(m_file), kLine);
}

TEST_F(RunLogFile, TwoRunsGiveTwoBlocksEachClosedBySeparator) {
    // Two runs of three lines each must give two identical blocks, each ending with the dashed
    // line.
    const std::string separator(33, '-');
    for (int run = 0; run < 2; ++run)
        for (const char* text : {"开始连接, MAC: 00-1A-2B-3C-4D-5E", "网络正常", separator.c_str()})
            ASSERT_TRUE(AppendRunLogLine(m_dir, "2013-01-09 ", "21:40:00 ", text));
    const std::string block = "2013-01-09 21:40:00 开始连接, MAC: 00-1A-2B-3C-4D-5E\r\n"
                              "2013-01-09 21:40:00 网络正常\r\n"
                              "2013-01-09 21:40:00 " + separator + "\r\n";
    EXPECT_EQ(ReadBytes(m_file), block + block);
}

// Existing lines keep their own line ends; only the added line ends with CRLF.
TEST_F(RunLogFile, ExistingContentIsKeptAndTheNewLineStandsOnItsOwn) {
    struct Case { const char* name; std::string before; std::string after; };
    // Bytes already in the file are never rewritten; only a missing final line end gets a CRLF,
    // and bytes without a mark that are not valid UTF-8 are appended to without being read.
    const Case cases[] = {
        {"empty file", "", kLine},
        {"bare LF", "eins\nzwei\n", "eins\nzwei\n" + kLine},
        {"CRLF", "eins\r\nzwei\r\n", "eins\r\nzwei\r\n" + kLine},
        {"bare CR", "eins\rzwei\r", "eins\rzwei\r" + kLine},
        {"last line without end", "eins\nzwei", "eins\nzwei\r\n" + kLine},
        {"not UTF-8, no mark: appended unread", std::string("\xC3\x28\xFF\n", 4),
         std::string("\xC3\x28\xFF\n", 4) + kLine},
    };
    for (const auto& c : cases) {
        // WriteBytes truncates, so each case starts from its own content.
        WriteBytes(m_file, c.before);
        EXPECT_TRUE(Append()) << c.name;
        EXPECT_EQ(ReadBytes(m_file), c.after) << c.name;
    }
}

enum class Enc { Utf8Bom, Utf16Le, Utf16Be, Utf32Le, Utf32Be };

std::string Encode(const std::u32string& text, Enc enc) {
    // Appends width bytes of v, most significant first when big; 0xFEFF at width 2 little-endian
    // gives FF FE.
    auto put = [](std::string& out, std::uint32_t v, int width, bool big) {
        for (int i = 0; i < width; ++i) {
            const int shift = 8 * (big ? width - 1 - i : i);
            out += static_cast<char>((v >> shift) & 0xFF);
        }
    };
    std::string out;
    switch (enc) {
        case Enc::Utf8Bom: {
            out = "\xEF\xBB\xBF";
            for (char32_t c : text) {
                // One to four bytes by code point size; U+1D11E becomes F0 9D 84 9E.
                if (c < 0x80) {
                    out += static_cast<char>(c);
                } else if (c < 0x800) {
                    out += static_cast<char>(0xC0 | (c >> 6));
                    out += static_cast<char>(0x80 | (c & 0x3F));
                } else if (c < 0x10000) {
                    out += static_cast<char>(0xE0 | (c >> 12));
                    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (c & 0x3F));
                } else {
                    out += static_cast<char>(0xF0 | (c >> 18));
                    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (c & 0x3F));
                }
            }
            return out;
        }
        case Enc::Utf32Le:
        case Enc::Utf32Be: {
            const bool big = enc == Enc::Utf32Be;
            put(out, 0xFEFF, 4, big);
            for (char32_t c : text) put(out, c, 4, big);
            return out;
        }
        // Handles both UTF-16 variants; characters above U+FFFF become surrogate pairs.
        default: {
            const bool big = enc == Enc::Utf16Be;
            put(out, 0xFEFF, 2, big);
            for (char32_t c : text) {
                if (c >= 0x10000) {
                    // U+1D11E minus 0x10000 is 0xD11E; its top ten bits give D834 and its low ten
                    // give DD1E.
                    put(out, 0xD800 + ((c - 0x10000) >> 10), 2, big);
                    put(out, 0xDC00 + ((c - 0x10000) & 0x3FF), 2, big);
                } else {
                    put(out, c, 2, big);
                }
            }
            return out;
        }
    }
}

TEST_F(RunLogFile, FileWithByteOrderMarkBecomesPlainUtf8WithItsLinesKept) {
    // Mixes CRLF, a bare LF and a character outside the BMP, so surrogate pairs and four-byte
    // UTF-8 are both exercised.
    const std::u32string kText = U"第一行\r\nzwei\n\U0001D11E drei\r\n";
    const std::string kUtf8 = "第一行\r\nzwei\n\U0001D11E drei\r\n";
    struct Case { const char* name; Enc enc; };
    const Case cases[] = {{"UTF-8 BOM", Enc::Utf8Bom},  {"UTF-16LE", Enc::Utf16Le},
                          {"UTF-16BE", Enc::Utf16Be}, {"UTF-32LE", Enc::Utf32Le},
                          {"UTF-32BE", Enc::Utf32Be}};
    for (const auto& c : cases) {
        WriteBytes(m_file, Encode(kText, c.enc));
        // A non-default mode lets the test show that converting the file keeps its permissions.
        fs::permissions(m_file, fs::perms(0640));
        // Windows shows only the read-only mark: 0640 reads back as 0666 there.
        const fs::perms kept = fs::status(m_file).permissions();
#if !defined(_WIN32)
        ASSERT_EQ(kept, fs::perms(0640));
#endif
        EXPECT_TRUE(Append()) << c.name;
        EXPECT_TRUE(Append("second")) << c.name;
        // The byte order mark is gone, the old lines are UTF-8 with their line ends unchanged, and
        // both new lines follow.
        EXPECT_EQ(ReadBytes(m_file), kUtf8 + kLine + "2013-05-06 09:05:07 second\r\n") << c.name;
        EXPECT_EQ(fs::status(m_file).permissions(), kept) << c.name;
        std::size_t leftovers = 0;
        // Any entry besides the log itself counts as left over.
        for (const auto& e : fs::directory_iterator(m_root)) leftovers += e.path() != m_file;
        EXPECT_EQ(leftovers, 0u) << c.name << ": temporary file left behind";
    }
}

TEST_F(RunLogFile, ConvertedFileWithoutFinalLineEndGetsTheNewLineOnItsOwn) {
    WriteBytes(m_file, Encode(U"eins\nzwei", Enc::Utf16Le));
    EXPECT_TRUE(Append());
    EXPECT_EQ(ReadBytes(m_file), "eins\nzwei\r\n" + kLine);
}

TEST_F(RunLogFile, BrokenUnicodeFileIsLeftUntouched) {
    struct Case { const char* name; std::string bytes; };
    // An odd byte count, a high surrogate followed by a plain character, and a UTF-32 value of
    // 0x110000; Append must fail and leave each file as it was.
    const Case cases[] = {
        {"UTF-16LE odd length", std::string("\xFF\xFE" "a\0b", 5)},
        {"UTF-16BE lone high surrogate", std::string("\xFE\xFF\xD8\x00\x00\x41", 6)},
        {"UTF-32BE beyond U+10FFFF", std::string("\x00\x00\xFE\xFF\x00\x11\x00\x00", 8)},
    };
    for (const auto& c : cases) {
        WriteBytes(m_file, c.bytes);
        EXPECT_FALSE(Append()) << c.name;
        EXPECT_EQ(ReadBytes(m_file), c.bytes) << c.name;
    }
}

TEST_F(RunLogFile, UnwritablePlaceLosesNothingAndTheNextLineTriesAgain) {
    const std::string utf16 = Encode(U"alt\r\n", Enc::Utf16Le);
    struct Case { const char* name; std::string before; fs::perms dir, file; };
    const Case cases[] = {
        {"read-only directory, no file", "", fs::perms(0555), fs::perms::none},
        {"read-only file", "alt\r\n", fs::perms(0777), fs::perms(0444)},
        {"read-only UTF-16 file", utf16, fs::perms(0777), fs::perms(0444)},
        {"UTF-16 file in read-only directory", utf16, fs::perms(0555), fs::perms(0666)},
    };
    for (const auto& c : cases) {
        // The folder is made writable again before the file is removed, since the previous case
        // may have left it read-only.
        SetFolderMode(m_root, fs::perms(0755));
        fs::remove(m_file);
        if (!c.before.empty()) {
            WriteBytes(m_file, c.before);
            fs::permissions(m_file, c.file);
        }
        // When the system still allows writing, the case cannot be shown here and is skipped
        // instead of failing.
        if (!SetFolderMode(m_root, c.dir)) {
            std::cout << "not shown here, the system lets us write in a folder that denies it: " << c.name << "\n";
            SetFolderMode(m_root, fs::perms(0755));
            continue;
        }
        EXPECT_FALSE(AppendUnprivileged()) << c.name;
        if (c.before.empty())
            EXPECT_FALSE(fs::exists(m_file)) << c.name;
        else
            EXPECT_EQ(ReadBytes(m_file), c.before) << c.name;

        // Once writing is allowed again, the same kind of call must succeed.
        SetFolderMode(m_root, fs::perms(0777));
        if (!c.before.empty()) fs::permissions(m_file, fs::perms(0666));
        EXPECT_TRUE(AppendUnprivileged()) << c.name << ": once writable again";
        // A UTF-16 file comes back as UTF-8 "alt\r\n" followed by the line, so conversion happens
        // only with a successful write.
        EXPECT_EQ(ReadBytes(m_file), (c.before.empty() ? "" : "alt\r\n") + kLine) << c.name;
    }
}

// Two copies of the program may write the same log; one of them converts it first.
TEST_F(RunLogFile, TwoWritersAtOnceLoseNoLine) {
    // Starting from UTF-16BE, the first writer to get in converts the file while the other is also
    // writing.
    WriteBytes(m_file, Encode(U"alt\r\n", Enc::Utf16Be));
    constexpr int kLines = 300;
    // Writer a writes a0 to a299 and writer b writes b0 to b299, so each line is unique.
    auto writer = [&](char who) {
        for (int i = 0; i < kLines; ++i)
            EXPECT_TRUE(AppendRunLogLine(m_dir, "d ", "t ", who + std::to_string(i)));
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();

    const std::string all = ReadBytes(m_file);
    // The converted old line must stay first, which is why the scan starts at byte 5.
    ASSERT_EQ(all.rfind("alt\r\n", 0), 0u);
    std::set<std::string> seen;
    std::size_t pos = 5;
    while (pos < all.size()) {
        const std::size_t end = all.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        const std::string line = all.substr(pos, end - pos);
        // Each line must start with the 4-byte "d t " stamp, so the text after it is the writer's
        // unique tag.
        ASSERT_EQ(line.rfind("d t ", 0), 0u) << line;
        EXPECT_TRUE(seen.insert(line.substr(4)).second) << "twice: " << line;
        pos = end + 2;
    }
    // 600 distinct tags, together with the duplicate check, show that no line was lost or written
    // twice.
    EXPECT_EQ(seen.size(), 2u * kLines);
}

// Another process holding a lock on the file (an editor, a second copy stuck on a slow
// disk) costs the line, never more than a moment of the caller's time.
TEST_F(RunLogFile, LockHeldByAnotherProcessSkipsTheLineQuicklyAndLaterLinesGoIn) {
    WriteBytes(m_file, "alt\r\n");
#if defined(_WIN32)
    // The writers' lock through a handle of its own: LockFileEx locks of one handle keep out
    // every other handle, also those of the same process.
    vemba::SharedFile holder;
    ASSERT_TRUE(holder.Open(m_dir + "RunLog.txt"));
    // A zero wait takes the lock at once or fails, so the test knows the lock is held before
    // timing the writer.
    ASSERT_TRUE(holder.TryLock(std::chrono::milliseconds(0)));
#else
    // Read access is enough for flock; the lock belongs to this descriptor alone.
    const int fd = ::open(m_file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // a descriptor of its own: the writer's lock conflicts
#endif

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Append("skipped"));
    const auto waited = std::chrono::steady_clock::now() - start;
    // The writer must have waited about kRunLogLockWait, with 10 ms of slack for clock
    // granularity.
    EXPECT_GE(waited, vemba::kRunLogLockWait - std::chrono::milliseconds(10));
    EXPECT_LT(waited, std::chrono::seconds(2));  // bounded, not blocked until the lock goes
    // The skipped line left the file untouched.
    EXPECT_EQ(ReadBytes(m_file), "alt\r\n");

#if defined(_WIN32)
    ASSERT_TRUE(holder.Close());  // the lock goes with the handle
#else
    ::close(fd);  // the lock goes with the descriptor
#endif
    // With the lock released, the next line goes in.
    EXPECT_TRUE(Append());
    EXPECT_EQ(ReadBytes(m_file), "alt\r\n" + kLine);
}

}  // namespace
