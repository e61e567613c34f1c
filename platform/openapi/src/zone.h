// The rules of a time zone, as the server names it in its TimeZone setting:
// a zone of the time zone database (Europe/Berlin, read from its TZif file)
// or a POSIX rule (<-05>+05, UTC+3, CET-1CEST,M3.5.0,M10.5.0/3).  A
// TIMESTAMP WITH TIME ZONE is read in the session's zone with them, as the
// server would show it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace iiapi {

class ZoneRules {
public:
    // The rules of the zone the server calls `name`; null for a zone they
    // cannot be read for.  The zoneinfo directory is that of the system
    // (or $TZDIR), the one the server reads too.
    static std::shared_ptr<const ZoneRules> load(std::string_view name);

    // Seconds east of UTC at an instant given in seconds since 1970.
    int32_t offsetAt(int64_t unixSeconds) const;

    // True when the zone is UTC at every instant.
    bool alwaysUtc() const;

    // The POSIX part of the rules (also a TZif file's footer).
    struct Posix {
        struct When {
            char kind = 0;  // 'M' (month.week.day), 'J' (Julian day 1..365 without Feb 29), 'D' (0..365)
            int month = 0, week = 0, weekday = 0, day = 0;
            int32_t seconds = 7200;  // local time of day of the change
        };
        int32_t stdOffset = 0;  // east of UTC
        bool hasDst = false;
        int32_t dstOffset = 0;
        When start, end;
    };

private:
    std::vector<int64_t> transitions_;  // instants, ascending
    std::vector<int32_t> offsetAfter_;  // the offset from each transition on
    int32_t offsetBefore_ = 0;          // before the first
    bool hasFooter_ = false;
    Posix footer_;

    friend bool parsePosixRule(std::string_view text, Posix *out);
    static int32_t posixOffsetAt(const Posix &p, int64_t unixSeconds);
    bool readTzif(const std::string &bytes);
};

bool parsePosixRule(std::string_view text, ZoneRules::Posix *out);

}  // namespace iiapi
