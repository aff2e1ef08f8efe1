// SPDX-License-Identifier: Apache-2.0
// TimeStamp: the 23-character stamp that begins every timed log line,
// "YYYY-MM-DD HH:MM:SS.mmm", 24-hour.
#ifndef ZORVEL_DIAG_TIME_STAMP_H_
#define ZORVEL_DIAG_TIME_STAMP_H_

#include <string>

class Host;
struct LocalTime;

// FormatTimeStamp writes one reading of the local time as a stamp. Seconds
// and thousandths come from the same reading, so they always belong together.
std::string FormatTimeStamp(const LocalTime& time);

// TimeStamp reads the local clock once and formats it.
std::string TimeStamp(Host& host);

#endif  // ZORVEL_DIAG_TIME_STAMP_H_
