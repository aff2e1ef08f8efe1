// SPDX-License-Identifier: Apache-2.0
// Checks on the debug log files a real probe writes: their CR LF lines, the
// 23-character time stamps, and the shapes of all the lines the probe knows.
//
// Expected lines are written with kStamp where the stamp stands:
//
//   ExpectLogLines(*tree.ReadLog(42), {
//       "",
//       kStamp + " CommandLine = Core 42 0 **** ...",
//       ...});
#ifndef ZORVEL_E2E_LOG_CHECK_H_
#define ZORVEL_E2E_LOG_CHECK_H_

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Stands for one time stamp at the start of an expected line.
inline const std::string kStamp = "{stamp}";

// Expected lines of a run's block in the numbered log, stamp included.
std::string CommandLineLine(const std::string& masked);
std::string ManagerStartedLine(int port);  // the probe's own UDP port
std::string SnmpGetLine(int requestId, const std::string& host,
                        const std::string& oid);
std::string SnmpRespLine(int requestId, const std::string& oid,
                         const std::string& value);
// The line after the snmp_get line of a GET whose name's lookup could not
// run.
std::string LookupCannotRunLine(const std::string& host,
                                const std::string& why);
std::string VerdictLine(int upCount);
std::string SetSentLine(int serverPort, int status);
std::string SetResponseLine(int serverPort);

// IsStamp is true for "YYYY-MM-DD HH:MM:SS.mmm" with every field in range.
bool IsStamp(std::string_view text);

// SplitLog returns the lines of a log file. Every line must end with CR LF
// (the file too); a lone CR or LF, or a last line without its end, fails the
// test.
std::vector<std::string> SplitLog(std::string_view content);

// LineMatches is true when `line` is `expected`, where a leading kStamp in
// `expected` matches any valid stamp.
bool LineMatches(std::string_view line, std::string_view expected);

// ExpectLogLines checks that `content` holds exactly the lines `expected`, in
// order, each ended by CR LF.
void ExpectLogLines(std::string_view content,
                    const std::vector<std::string>& expected);

// HoldsRawControl is true when `line` holds a C0 control other than TAB,
// DEL, or a C1 control in UTF-8 (C2 80 to C2 9F): bytes the probe writes
// escaped.
bool HoldsRawControl(std::string_view line);

// IsCatalogueLine is true when `line` has the shape of one of the lines the
// probe writes: the empty line, an untimed command-line line, or a stamp
// followed by one of the known texts with its fields, TABs only between
// fields (and in the command line), and no raw control. The one line of
// free text, the description under a failed manager start, is left out.
bool IsCatalogueLine(std::string_view line);

// ExpectNoCommunities checks that no log in `logs` (file name to content)
// holds any of `communities` in clear.
// The unnumbered log that many runs share, taken apart: its Readini error
// lines, and the command line of each argument-error pair. A line that is
// neither (a torn, interleaved or stray line) fails the test.
struct SharedLog {
  int readini_lines = 0;
  std::multiset<std::string> refused_command_lines;
};
SharedLog ReadSharedLog(std::string_view content);

void ExpectNoCommunities(const std::map<std::string, std::string>& logs,
                         const std::vector<std::string>& communities);

#endif  // ZORVEL_E2E_LOG_CHECK_H_
