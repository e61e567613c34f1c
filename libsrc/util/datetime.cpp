/*
 * Reads date, time and timestamp literals with a small cursor that moves forward over the text,
 * and supplies the calendar rules that check them. The entry point clears the result, skips blanks
 * and an optional quote, then hands the same cursor to the date reader, the time reader or both in
 * turn. Each reader fills the fields as it goes and checks ranges last, so a failed read can leave
 * some fields set. The cursor's final position is the length reported to the caller.
 */
#include "util/datetime.h"

#include <ctime>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A cursor over the text being read.
struct Reader {
    std::string_view s;
    size_t pos = 0;

    bool At(char c) const { return pos < s.size() && s[pos] == c; }
    bool Take(char c)
    {
        if (!At(c))
            return false;
        ++pos;
        return true;
    }
    // One of `set`, which it returns; 0 when none is next.
    char TakeOneOf(std::string_view set)
    {
        if (pos < s.size() && set.find(s[pos]) != std::string_view::npos)
            return s[pos++];
        return 0;
    }
    size_t SkipBlanks()
    {
        const size_t start = pos;
        while (pos < s.size() && IsBlank(s[pos]))
            ++pos;
        return pos - start;
    }
    // 1 to `most` digits.
    bool Number(int most, int &out)
    {
        int count = 0;
        out = 0;
        while (pos < s.size() && IsDigit(s[pos]) && count < most) {
            out = 10 * out + (s[pos++] - '0');
            ++count;
        }
        // A digit still waiting after `most` digits fails the read instead of splitting the
        // number: "20245" is no four-digit year.
        return count > 0 && !(pos < s.size() && IsDigit(s[pos]));
    }
};

bool ReadDate(Reader &r, DateTimeFields &f)
{
    if (!r.Number(4, f.year))
        return false;
    const char separator = r.TakeOneOf("-/");
    // Taking the same separator again rejects mixed forms such as "2024-03/15". The month is
    // checked before the day, whose limit depends on it.
    return separator != 0 && r.Number(2, f.month) && r.Take(separator) && r.Number(2, f.day) &&
           f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= days_in_month(f.year, f.month);
}

bool ReadTime(Reader &r, DateTimeFields &f)
{
    if (!(r.Number(2, f.hour) && r.Take(':') && r.Number(2, f.minute) && r.Take(':') && r.Number(2, f.second)))
        return false;
    if (r.Take('.')) {
        int digits = 0;
        for (; r.pos < r.s.size() && IsDigit(r.s[r.pos]); ++r.pos, ++digits)
            if (digits < 9)
                f.fraction = 10 * f.fraction + static_cast<uint32_t>(r.s[r.pos] - '0');
        if (digits == 0)
            return false;
        // Scales a short fraction to billionths: ".5" is read as 5 and multiplied by ten eight
        // times, giving 500000000.
        for (; digits < 9; ++digits)
            f.fraction *= 10;
    }
    return f.hour <= 23 && f.minute <= 59 && f.second <= 59;
}

}  // namespace

// By the century rule 1900 is not a leap year, while 2000 is.
bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month)
{
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && leap_year(year) ? 29 : kDays[month - 1];
}

void datetime_today(DateTimeFields &out)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0.
    out.year = local.tm_year + 1900;
    out.month = local.tm_mon + 1;
    out.day = local.tm_mday;
}

size_t datetime_literal_read(std::string_view text, DateTimeKind kind, DateTimeFields &out)
{
    out = DateTimeFields{};
    Reader r{text};
    r.SkipBlanks();
    const bool quoted = r.Take('\'');
    if (quoted)
        r.SkipBlanks();
    bool ok = false;
    switch (kind) {
    case DateTimeKind::Date:
        ok = ReadDate(r, out);
        break;
    case DateTimeKind::Time:
        ok = ReadTime(r, out);
        if (ok)
            out.fraction = 0;
        break;
    case DateTimeKind::Timestamp:
        ok = ReadDate(r, out);
        // Without a digit after the blanks the date stands alone and the time fields keep the
        // zeros set above.
        if (ok && r.SkipBlanks() > 0 && r.pos < r.s.size() && IsDigit(r.s[r.pos]))
            ok = ReadTime(r, out);
        break;
    }
    if (!ok)
        return 0;
    if (quoted) {
        r.SkipBlanks();
        if (!r.Take('\''))
            return 0;
    }
    // Unquoted text may continue after the value, so a caller that wants nothing else there has to
    // compare this count with the length.
    return r.pos;
}
