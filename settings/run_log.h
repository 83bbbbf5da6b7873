// settings/run_log.h: the run log file "RunLog.txt" and the stamps of record lines.
#pragma once

#include <chrono>
#include <string>

namespace vemba {

inline constexpr const char* kDateStampFormat = "%i-%02i-%02i ";
inline constexpr const char* kTimeStampFormat = "%02i:%02i:%02i ";

// One reading of the local clock, month 1 to 12 and hour 0 to 23.
struct LocalTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
};

LocalTime ReadLocalTime();

// "2013-05-06 " and "09:05:07 ": the stamps in front of a record line.
std::string FormatDateStamp(const LocalTime& t);
std::string FormatTimeStamp(const LocalTime& t);

// Longest time a record line waits for another writer's lock on the file before it is
// skipped: a file held by someone else must not hold up the login run.
inline constexpr std::chrono::milliseconds kRunLogLockWait{50};

// Adds the line dateStamp + timeStamp + text + CRLF at the end of dir + "RunLog.txt"
// (dir is the settings folder, with a trailing separator). The file is written in UTF-8
// without a byte-order mark and appended to in place; a file that starts with a
// byte-order mark (UTF-8, UTF-16, UTF-32) is first converted once to plain UTF-8 with
// its lines and their own line ends kept. A file whose last line has no line end gets one
// (CRLF) so that the new line stands on a line of its own. Returns false when the
// line could not be written, or the file stayed locked by another writer for
// kRunLogLockWait; the earlier content of the file is then left as it was.
bool AppendRunLogLine(const std::string& dir, const std::string& dateStamp,
                      const std::string& timeStamp, const std::string& text);

}  // namespace vemba
