// Dates and times written as text: the calendar, and the value of an ODBC
// date, time or timestamp escape ({d '2024-03-15'}, {t '10:20:30'},
// {ts '2024-03-15 10:20:30.5'}), which the driver translates in statement
// text and in parameter values alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

bool leap_year(int year);
// Days of `month` (1 to 12) in `year`.
int days_in_month(int year, int month);

enum class DateTimeKind { Date, Time, Timestamp };

struct DateTimeFields {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    uint32_t fraction = 0;  // billionths of a second; digits beyond the ninth are dropped
};

// Reads the value of an escape of `kind` at the start of `text` (blanks
// before it skipped): a date "y-m-d" (year of 1 to 4 digits, month and day
// of 1 or 2, '/' allowed for '-'), a time "h:m:s" (each of 1 or 2 digits,
// a fraction of the second after '.' allowed and dropped), a timestamp as a
// date, blanks and a time with its fraction (the time may be left out:
// midnight).  The value may stand in single quotes (with blanks inside
// them); a quote opened must be closed.  The fields must name a day of the
// calendar and a time of the day (00:00:00 to 23:59:59).  Returns the
// number of bytes read, up to the closing quote; 0 when the text holds no
// such value (`out` then undefined).
size_t datetime_literal_read(std::string_view text, DateTimeKind kind, DateTimeFields &out);

// Today's date in the local time zone (year, month and day set in `out`,
// the other fields left alone): a time of day read as a timestamp falls on it.
void datetime_today(DateTimeFields &out);
