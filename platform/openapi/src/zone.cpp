/*
 * Finds the offset from UTC that a zone has at a given instant. ZoneRules::load tries the name as
 * a TZif file first and then as a POSIX rule, and both ways fill the same members. offsetAt
 * searches the ascending transitions and, from the last one on, follows the POSIX rule if there is
 * one. For that it works out the two changes of the instant's year with the calendar helpers.
 * Rules are filled before load hands them out as const, and lookups change nothing in them.
 */
#include "zone.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace iiapi {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t unixDays(int64_t y, int m, int d)
{
    // Years are counted from March, so that the leap day comes last; January and February belong
    // to the year before. For 1970-01-01 that gives year 1969, era 4, yoe 369, doy 306 and doe
    // 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The way back from unixDays, for the year alone. Day 0 gives era 4, yoe 369 and mp 10, which is
// January, so the March-based year 1969 is raised to 1970.
int64_t yearOfUnixDays(int64_t z)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return yoe + era * 400 + (m <= 2);
}

bool leapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12; Reader::when lets no other month through.
int monthLength(int64_t y, int m)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

// Days since 1970 of the day a rule names in year y.
int64_t ruleDay(const ZoneRules::Posix::When &w, int64_t y)
{
    const int64_t jan1 = unixDays(y, 1, 1);
    switch (w.kind) {
    case 'J':
        // 'J' days leave out February 29, so day 60 is March 1 in every year and in a leap year
        // moves one further.
        return jan1 + w.day - 1 + (leapYear(y) && w.day >= 60 ? 1 : 0);
    case 'D':
        // Counted from 0 with February 29 included.
        return jan1 + w.day;
    default: {
        const int64_t first = unixDays(y, w.month, 1);
        // 1970-01-01 was a Thursday (4).
        const int firstWeekday = static_cast<int>(((first % 7) + 7 + 4) % 7);
        // Week 5 means the last such weekday of the month. For M10.5.0 in an October that begins
        // on a Tuesday, day is 1 + 5 + 28 = 34, past 31, and the loop takes it back to 27.
        int day = 1 + (w.weekday - firstWeekday + 7) % 7 + (w.week - 1) * 7;
        while (day > monthLength(y, w.month))
            day -= 7;
        return first + day - 1;
    }
    }
}

// A POSIX rule's reader.
struct Reader {
    // The text is viewed, not copied. The methods move i past what they accept and do not put it
    // back when they fail, so a reader is of no further use after a false.
    std::string_view s;
    size_t i = 0;
    bool end() const { return i >= s.size(); }
    char peek() const { return end() ? '\0' : s[i]; }

    // Steps over a zone abbreviation without keeping it: any non-empty text in <>, such as <-05>,
    // or at least three ASCII letters.
    bool name()
    {
        if (peek() == '<') {
            const size_t close = s.find('>', i);
            if (close == std::string_view::npos || close == i + 1)
                return false;
            i = close + 1;
            return true;
        }
        const size_t from = i;
        while (!end() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z')))
            ++i;
        return i - from >= 3;
    }
    // Takes three digits at most, so v cannot overflow; a fourth digit stays for the next test to
    // refuse.
    bool number(int max, int *out)
    {
        const size_t from = i;
        int v = 0;
        while (!end() && s[i] >= '0' && s[i] <= '9' && i - from < 3)
            v = v * 10 + (s[i++] - '0');
        if (i == from || v > max)
            return false;
        *out = v;
        return true;
    }
    // [+-]hh[:mm[:ss]] in seconds, positive as written.
    bool clock(int maxHours, int32_t *out)
    {
        // The sign covers the minutes and seconds too: "-3:30" is -12600.
        int sign = 1;
        if (peek() == '+' || peek() == '-')
            sign = s[i++] == '-' ? -1 : 1;
        int h = 0, m = 0, sec = 0;
        if (!number(maxHours, &h))
            return false;
        if (peek() == ':') {
            ++i;
            if (!number(59, &m))
                return false;
            if (peek() == ':') {
                ++i;
                if (!number(59, &sec))
                    return false;
            }
        }
        *out = sign * (h * 3600 + m * 60 + sec);
        return true;
    }
    bool when(ZoneRules::Posix::When *w)
    {
        if (peek() == 'M') {
            ++i;
            w->kind = 'M';
            if (!number(12, &w->month) || w->month < 1 || peek() != '.')
                return false;
            ++i;
            if (!number(5, &w->week) || w->week < 1 || peek() != '.')
                return false;
            ++i;
            if (!number(6, &w->weekday))
                return false;
        } else if (peek() == 'J') {
            ++i;
            w->kind = 'J';
            if (!number(365, &w->day) || w->day < 1)
                return false;
        } else {
            w->kind = 'D';
            if (!number(365, &w->day))
                return false;
        }
        // Without "/time" the change comes at 02:00. A given time may be negative or go up to 167
        // hours, which puts the change days away from the named day.
        w->seconds = 7200;
        if (peek() == '/') {
            ++i;
            return clock(167, &w->seconds);
        }
        return true;
    }
};

uint32_t be32(const unsigned char *p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

int64_t be64(const unsigned char *p) { return static_cast<int64_t>((uint64_t{be32(p)} << 32) | be32(p + 4)); }

}  // namespace

// Writes *out only when the whole text is a rule, so a failure leaves the caller's value as it
// was.
bool parsePosixRule(std::string_view text, ZoneRules::Posix *out)
{
    Reader r{text};
    ZoneRules::Posix p;
    int32_t west = 0;
    if (!r.name() || !r.clock(24, &west))
        return false;
    // POSIX counts hours west of UTC, the members east: "CET-1CEST" gives a stdOffset of 3600 and,
    // with no offset of its own for summer, a dstOffset of 7200.
    p.stdOffset = -west;
    if (!r.end()) {
        if (!r.name())
            return false;
        p.hasDst = true;
        p.dstOffset = p.stdOffset + 3600;
        if (!r.end() && r.peek() != ',') {
            if (!r.clock(24, &west))
                return false;
            p.dstOffset = -west;
        }
        if (r.end()) {
            // No dates: the rules POSIX implementations take by default.
            p.start = {'M', 3, 2, 0, 0, 7200};
            p.end = {'M', 11, 1, 0, 0, 7200};
        } else {
            if (r.peek() != ',')
                return false;
            ++r.i;
            if (!r.when(&p.start) || r.peek() != ',')
                return false;
            ++r.i;
            if (!r.when(&p.end))
                return false;
        }
    }
    if (!r.end())
        return false;
    *out = p;
    return true;
}

int32_t ZoneRules::posixOffsetAt(const Posix &p, int64_t t)
{
    if (!p.hasDst)
        return p.stdOffset;
    // The year is that of the standard local time. The comparison takes one off for a negative
    // remainder, so the division rounds down: second -1 in UTC falls on day -1, in 1969.
    const int64_t y = yearOfUnixDays((t + p.stdOffset) / kSecondsPerDay - ((t + p.stdOffset) % kSecondsPerDay < 0));
    // Each change is written in the local time in force just before it, so the start is converted
    // with the standard offset and the end with the daylight one. For CET-1CEST,M3.5.0,M10.5.0/3
    // both come to 01:00 UTC.
    const int64_t start = ruleDay(p.start, y) * kSecondsPerDay + p.start.seconds - p.stdOffset;
    const int64_t end = ruleDay(p.end, y) * kSecondsPerDay + p.end.seconds - p.dstOffset;
    // When the start comes after the end, as in southern zones, the standard time is the stretch
    // between end and start.
    const bool dst = start < end ? t >= start && t < end : !(t >= end && t < start);
    return dst ? p.dstOffset : p.stdOffset;
}

// May return false with some members already filled, so the object must then be thrown away, as
// load does.
bool ZoneRules::readTzif(const std::string &bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    const size_t n = bytes.size();
    if (n < 44 || bytes.compare(0, 4, "TZif") != 0)
        return false;
    const auto counts = [&](size_t at, uint32_t c[6]) {
        for (int k = 0; k < 6; ++k)
            c[k] = be32(b + at + 20 + 4 * k);
    };
    uint32_t c[6];  // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
    counts(0, c);
    size_t at = 44;
    int timeSize = 4;
    // From version 2 on, a second header and block with 64-bit times follow the first block. Its
    // size is 5 bytes a transition (time and type index), 6 a type and 8 a leap second, plus the
    // abbreviations and the two indicator lists.
    if (bytes[4] >= '2') {
        // Past the 32-bit block to the 64-bit one.
        at += size_t{c[3]} * 5 + size_t{c[4]} * 6 + c[5] + size_t{c[2]} * 8 + c[1] + c[0];
        if (at + 44 > n || bytes.compare(at, 4, "TZif") != 0)
            return false;
        counts(at, c);
        at += 44;
        timeSize = 8;
    }
    const size_t timecnt = c[3], typecnt = c[4];
    // The same sum for the block in use. It is checked against the file's size before any pointer
    // into the block is read.
    const size_t need = timecnt * (timeSize + 1) + typecnt * 6 + c[5] + size_t{c[2]} * (timeSize + 4) + c[1] + c[0];
    if (typecnt == 0 || at + need > n)
        return false;
    const unsigned char *times = b + at;
    const unsigned char *indices = times + timecnt * timeSize;
    const unsigned char *types = indices + timecnt;
    const auto offsetOf = [&](size_t type) { return static_cast<int32_t>(be32(types + 6 * type)); };
    transitions_.resize(timecnt);
    offsetAfter_.resize(timecnt);
    for (size_t k = 0; k < timecnt; ++k) {
        // The 32-bit times pass through int32_t so that instants before 1970 stay negative.
        transitions_[k] = timeSize == 8 ? be64(times + 8 * k) : static_cast<int32_t>(be32(times + 4 * k));
        if (indices[k] >= typecnt)
            return false;
        offsetAfter_[k] = offsetOf(indices[k]);
    }
    // Type 0 holds for the time before the first transition.
    offsetBefore_ = offsetOf(0);
    at += need;
    // The footer is a POSIX rule between two newlines. If it is empty or unreadable, hasFooter_
    // stays false and the last transition's offset goes on for good.
    if (timeSize == 8 && at < n && bytes[at] == '\n') {
        const size_t close = bytes.find('\n', at + 1);
        if (close != std::string::npos && close > at + 1)
            hasFooter_ = parsePosixRule(std::string_view(bytes).substr(at + 1, close - at - 1), &footer_);
    }
    return true;
}

std::shared_ptr<const ZoneRules> ZoneRules::load(std::string_view name)
{
    auto rules = std::make_shared<ZoneRules>();
    // A zone of the database by its file; a name that could leave the
    // directory is none.
    const bool fileName = !name.empty() && name.front() != '/' && name.find("..") == std::string_view::npos &&
                          name.find_first_of("<>,") == std::string_view::npos;
    if (fileName) {
        const char *dir = std::getenv("TZDIR");
        const std::string path = std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + std::string(name);
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream all;
            all << in.rdbuf();
            if (rules->readTzif(all.str()))
                return rules;
            rules = std::make_shared<ZoneRules>();
        }
    }
    if (parsePosixRule(name, &rules->footer_)) {
        rules->hasFooter_ = true;
        // Keeps the member that alwaysUtc tests first in line with the rule; offsetAt itself goes
        // by the footer here, as there are no transitions.
        rules->offsetBefore_ = rules->footer_.stdOffset;
        return rules;
    }
    return nullptr;
}

int32_t ZoneRules::offsetAt(int64_t t) const
{
    if (transitions_.empty() || t >= transitions_.back()) {
        if (hasFooter_)
            return posixOffsetAt(footer_, t);
        return transitions_.empty() ? offsetBefore_ : offsetAfter_.back();
    }
    if (t < transitions_.front())
        return offsetBefore_;
    // upper_bound finds the first transition after t, so the one before it is in force, and an
    // instant equal to a transition has the new offset already. With 100, 200, 300 and t = 200 it
    // finds index 2, and k is 1.
    const size_t k = static_cast<size_t>(std::upper_bound(transitions_.begin(), transitions_.end(), t) -
                                         transitions_.begin()) - 1;
    return offsetAfter_[k];
}

// Looks at each place offsetAt can take an offset from, so a zone that has left UTC even once is
// not counted.
bool ZoneRules::alwaysUtc() const
{
    if (offsetBefore_ != 0)
        return false;
    if (std::any_of(offsetAfter_.begin(), offsetAfter_.end(), [](int32_t o) { return o != 0; }))
        return false;
    return !hasFooter_ || (footer_.stdOffset == 0 && (!footer_.hasDst || footer_.dstOffset == 0));
}

}  // namespace iiapi
