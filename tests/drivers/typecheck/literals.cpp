// Literals, session settings and interval text: the same value written as
// a statement literal, a typed literal, a cast of a quoted literal and a
// text parameter reads back as that value; the session settings beyond the
// pinned ones that an application may set through the driver (bytea_output,
// standard_conforming_strings) change no value; and text for an interval
// SQL type is a literal of that type, refused where ODBC says (22018 for
// another kind or other fields, 22015 for a field past its unit, a leading
// field past the leading precision, a fraction past the seconds precision).
// These draws come from a stream of their own, after every other draw of a
// seed.
#include "drivers/typecheck/checker.h"

#include <cstdio>
#include <cstdlib>

namespace typecheck {

namespace {

// The value classes whose literals the server reads in more than one way.
const char *const kLiteralTypes[] = {
    "ANSIDATE",     "TIME(6) WITHOUT TIME ZONE", "TIMESTAMP(6) WITHOUT TIME ZONE", "INTERVAL DAY TO SECOND",
    "INTERVAL YEAR TO MONTH", "BIGINT",          "DECIMAL(18,4)",
};

// An interval's text as ODBC and Ingres write it: one sign for the whole
// interval ("-1 02:03:04.500000", "-1-02").
std::string OdbcIntervalText(const Type &t, const Val &v)
{
    // The longest text an int64 of microseconds can give has nine digits of days, so the sign, the
    // days and the fixed clock part stay well inside 64 bytes.
    char buf[64];
    if (t.kind == Kind::IntervalYM) {
        // Division works on the magnitude, so the sign is printed once in front: -14 months gives
        // 14, then 14 / 12 = 1 and 14 % 12 = 2, written "-1-02". Dividing the signed value would
        // put a minus on both fields.
        const int64_t a = std::llabs(v.months);
        std::snprintf(buf, sizeof buf, "%s%lld-%02lld", v.months < 0 ? "-" : "", static_cast<long long>(a / 12),
                      static_cast<long long>(a % 12));
        return buf;
    }
    // The fields are cut from the magnitude for the same reason. With micros = -93784500000, secs
    // is 93784, which splits into 1 day and 02:03:04, and the remainder 500000 is the fraction:
    // "-1 02:03:04.500000".
    const int64_t a = std::llabs(v.micros), secs = a / 1000000;
    std::snprintf(buf, sizeof buf, "%s%lld %02lld:%02lld:%02lld.%06lld", v.micros < 0 ? "-" : "",
                  static_cast<long long>(secs / 86400), static_cast<long long>(secs / 3600 % 24),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60),
                  static_cast<long long>(a % 1000000));
    return buf;
}

// The value's text as a literal's body and as a text parameter.
std::string ValueBody(const Type &t, const Val &v)
{
    // Intervals bypass ValueText so that the quoted literals, the cast and the text parameter all
    // carry the one-sign form; the forms then differ in how the text reaches the server, not in
    // the text.
    if (t.kind == Kind::IntervalDS || t.kind == Kind::IntervalYM)
        return OdbcIntervalText(t, v);
    return ValueText(t, v);
}

// The typed literal of a value: DATE '...', INTERVAL '...' DAY TO SECOND,
// and for the numbers a cast of the number.
std::string TypedLiteral(const Type &t, const Val &v)
{
    const std::string body = "'" + ValueBody(t, v) + "'";
    switch (t.kind) {
    case Kind::Date:
        return "DATE " + body;
    case Kind::Time:
        return "TIME " + body;
    case Kind::Timestamp:
        return "TIMESTAMP " + body;
    case Kind::IntervalDS:
        return "INTERVAL " + body + " DAY TO SECOND";
    case Kind::IntervalYM:
        return "INTERVAL " + body + " YEAR TO MONTH";
    default:
        // The number stands unquoted here, which keeps this form distinct from the cast of a
        // quoted literal that RunLiterals builds beside it.
        return "CAST(" + ValueText(t, v) + " AS " + t.ddl + ")";
    }
}

// The SQL type, column size and digits a text parameter of the value is
// bound as.
struct Binding {
    SQLSMALLINT sqlType;
    SQLULEN size;
    SQLSMALLINT digits;
};
// Covers the kinds that kLiteralTypes yields. The default branch is the binding of DECIMAL(18,4),
// so a type of another kind or scale added to that list needs a case of its own here.
Binding BindingOf(const Type &t)
{
    switch (t.kind) {
    case Kind::Date:
        return {SQL_TYPE_DATE, 10, 0};
    case Kind::Time:
        // Text lengths count the fraction: hh:mm:ss is 8 characters, plus a point and 6 digits,
        // makes 15; a timestamp adds a 10-character date and a separator, making 26.
        return {SQL_TYPE_TIME, 15, 6};
    case Kind::Timestamp:
        return {SQL_TYPE_TIMESTAMP, 26, 6};
    case Kind::IntervalDS:
        // The size stays 0 for intervals because their leading precision is set afterwards through
        // the parameter descriptor.
        return {SQL_INTERVAL_DAY_TO_SECOND, 0, 6};
    case Kind::IntervalYM:
        return {SQL_INTERVAL_YEAR_TO_MONTH, 0, 0};
    case Kind::Int:
        return {SQL_BIGINT, 19, 0};
    default:
        return {SQL_DECIMAL, 18, 4};
    }
}

// The interval SQL types: their fields (0 days or years, 1 hours or months,
// 2 minutes, 3 seconds) and kind.
struct IntervalShape {
    SQLSMALLINT sqlType;
    const char *name;
    bool yearMonth;
    // Both ends are inclusive. The first field is the leading one, bounded by the leading
    // precision; those after it are bounded by their unit. The numbers also index kLimits and
    // kUnits in DrawIntervalText, so the three must keep the same order.
    int first, last;
};
constexpr IntervalShape kIntervalShapes[] = {
    {SQL_INTERVAL_YEAR, "YEAR", true, 0, 0},
    {SQL_INTERVAL_MONTH, "MONTH", true, 1, 1},
    {SQL_INTERVAL_YEAR_TO_MONTH, "YEAR_TO_MONTH", true, 0, 1},
    {SQL_INTERVAL_DAY, "DAY", false, 0, 0},
    {SQL_INTERVAL_HOUR, "HOUR", false, 1, 1},
    {SQL_INTERVAL_MINUTE, "MINUTE", false, 2, 2},
    {SQL_INTERVAL_SECOND, "SECOND", false, 3, 3},
    {SQL_INTERVAL_DAY_TO_HOUR, "DAY_TO_HOUR", false, 0, 1},
    {SQL_INTERVAL_DAY_TO_MINUTE, "DAY_TO_MINUTE", false, 0, 2},
    {SQL_INTERVAL_DAY_TO_SECOND, "DAY_TO_SECOND", false, 0, 3},
    {SQL_INTERVAL_HOUR_TO_MINUTE, "HOUR_TO_MINUTE", false, 1, 2},
    {SQL_INTERVAL_HOUR_TO_SECOND, "HOUR_TO_SECOND", false, 1, 3},
    {SQL_INTERVAL_MINUTE_TO_SECOND, "MINUTE_TO_SECOND", false, 2, 3},
};

// How an interval text is drawn, and what ODBC makes of it.
enum class TextClass { Valid, OtherKind, PastUnit, PastLeading, PastFraction };

// An interval text for a shape: its text, and the value it stands for
// (months or microseconds) where it is valid.
struct IntervalText {
    std::string text;
    TextClass cls = TextClass::Valid;
    // Stays 0 for a text of the other kind. The remaining refused classes do get a number, but
    // RunLiterals compares it only for Valid.
    int64_t value = 0;
};

// Gives 1 for n of zero or less. An int64 holds results up to n = 18; the leading precisions
// passed here are 1 to 6.
int64_t Power10(int n)
{
    int64_t v = 1;
    while (n-- > 0)
        v *= 10;
    return v;
}

// Draws a class first, then fields that break exactly the rule of that class and keep the others,
// so that a single SQLSTATE is the right answer. The sequence of draws from rng decides what a
// seed reproduces: adding or moving one changes every later text of the run.
IntervalText DrawIntervalText(std::mt19937_64 &rng, const IntervalShape &s, int leading, int digits)
{
    IntervalText out;
    // Valid is listed twice to double its weight: a shape with no further classes gets a valid
    // text in half of its draws.
    std::vector<TextClass> classes = {TextClass::Valid, TextClass::Valid, TextClass::OtherKind, TextClass::PastLeading};
    // A leading field has no unit limit, only its precision, so going past a unit takes a shape
    // with at least one later field.
    if (s.last > s.first)
        classes.push_back(TextClass::PastUnit);
    // With digits at 6 there would be no longer fraction to draw, as the texts carry at most six
    // fraction digits and the range digits + 1 to 6 would be empty.
    if (!s.yearMonth && s.last == 3 && digits < 6)
        classes.push_back(TextClass::PastFraction);
    out.cls = classes[static_cast<size_t>(Pick<int>(rng, 0, static_cast<int>(classes.size()) - 1))];
    const bool negative = OneIn(rng, 3);
    // The fields themselves stay within their units and the leading one has a single digit, so
    // only the kind is wrong: a year-month shape gets a text such as "3 14:05", a day-time shape
    // "3-7".
    if (out.cls == TextClass::OtherKind) {
        // A literal of two fields of the other kind.
        out.text = s.yearMonth ? N(Pick<int>(rng, 0, 9)) + " " + N(Pick<int>(rng, 10, 23)) + ":0" + N(Pick<int>(rng, 0, 9))
                               : N(Pick<int>(rng, 0, 9)) + "-" + N(Pick<int>(rng, 1, 11));
        out.text = (negative ? "-" : "") + out.text;
        return out;
    }
    // Limits are exclusive and apply to later fields. The entry for field 0 is never read, since
    // that field can only be the leading one; the year-month row has no fields 2 and 3.
    static constexpr int64_t kLimits[2][4] = {{0, 12, 0, 0}, {0, 24, 60, 60}};
    // Months per field in the first row, seconds per field in the second; the total below is built
    // from these.
    static constexpr int64_t kUnits[2][4] = {{12, 1, 0, 0}, {86400, 3600, 60, 1}};
    const int kind = s.yearMonth ? 0 : 1;
    int64_t fields[4] = {};
    // Which later field goes past its unit.
    const int past = out.cls == TextClass::PastUnit ? Pick<int>(rng, s.first + 1, s.last) : -1;
    for (int f = s.first; f <= s.last; ++f) {
        if (f == s.first) {
            // For leading precision 2, top is 99: fitting values run from 0 to 99, and those past
            // it from 100 to 999, exactly one digit too many.
            const int64_t top = Power10(leading) - 1;
            fields[f] = out.cls == TextClass::PastLeading ? Pick<int64_t>(rng, top + 1, top * 10 + 9)
                                                           : Pick<int64_t>(rng, 0, top);
        } else {
            // Values past the unit stop at 99 so that the field keeps two digits: hours go from 24
            // to 99, minutes from 60 to 99.
            const int64_t limit = (s.yearMonth ? kLimits[0] : kLimits[1])[f];
            fields[f] = f == past ? Pick<int64_t>(rng, limit, 99) : Pick<int64_t>(rng, 0, limit - 1);
        }
    }
    std::string fraction;
    int64_t micros = 0;
    // A fraction is required for PastFraction and otherwise appears in half the draws, where the
    // precision leaves room for one.
    if (!s.yearMonth && s.last == 3 && (out.cls == TextClass::PastFraction || (digits > 0 && OneIn(rng, 2)))) {
        const int n = out.cls == TextClass::PastFraction ? Pick<int>(rng, digits + 1, 6) : Pick<int>(rng, 1, digits);
        // The last digit is never 0. A trailing zero past the precision would lose nothing, and
        // the text could then fairly be accepted.
        for (int i = 0; i < n; ++i)
            fraction += static_cast<char>('0' + (i == n - 1 ? Pick<int>(rng, 1, 9) : Pick<int>(rng, 0, 9)));
        // Padding on the right turns the digits into microseconds: "05" becomes "050000", which is
        // 50000.
        micros = std::atoll((fraction + std::string(static_cast<size_t>(6 - n), '0')).c_str());
    }
    std::string text = negative ? "-" : "";
    for (int f = s.first; f <= s.last; ++f) {
        if (f > s.first)
            text += s.yearMonth ? "-" : f == 1 ? " " : ":";
        // The leading field is written without padding, later ones with at least two digits. Field
        // 1 of a day-time shape follows a blank and fields 2 and 3 a colon, so hour 7 and minute 5
        // give "7:05".
        const std::string digitsText = N(fields[f]);
        text += f > s.first && digitsText.size() < 2 ? "0" + digitsText : digitsText;
    }
    if (!fraction.empty())
        text += "." + fraction;
    // A blank at either end must not change the outcome: the text keeps its class and its value.
    out.text = (OneIn(rng, 4) ? " " : "") + text + (OneIn(rng, 4) ? " " : "");
    int64_t total = 0;
    for (int f = s.first; f <= s.last; ++f)
        total += fields[f] * kUnits[kind][f];
    // Day 1, 02:03:04 and fraction "5" give 93784 * 1000000 + 500000 = 93784500000. Even a
    // seven-digit count of days stays below 10^18, within an int64.
    out.value = s.yearMonth ? total : total * 1000000 + micros;
    // The sign covers the whole interval, as in the text, so the sum is negated rather than the
    // leading field alone.
    if (negative)
        out.value = -out.value;
    return out;
}

const char *ClassName(TextClass c)
{
    switch (c) {
    case TextClass::Valid: return "valid";
    case TextClass::OtherKind: return "of the other kind";
    case TextClass::PastUnit: return "a field past its unit";
    case TextClass::PastLeading: return "past the leading precision";
    case TextClass::PastFraction: return "a fraction past the seconds precision";
    }
    return "";
}

}  // namespace

// Sets up and probes the session first, then makes `count` draws, each with a table of its own.
// Everything the driver does goes through aux_, so each step must close it before the next
// statement. A difference is collected and the run goes on.
std::vector<Finding> Checker::RunLiterals(std::mt19937_64 &rng, int count)
{
    Sink sink;
    // The expression "literals" marks these findings as coming from this run, since the other
    // fields of the case look like an ordinary cell read.
    auto report = [&](const std::string &ddl, const std::string &value, Write write, const std::string &check,
                      const std::string &detail) {
        Case c;
        c.ddl = ddl;
        c.value = value;
        c.write = write;
        c.read = Read::Cell;
        c.expression = "literals";
        sink.push_back({c, {check, detail}});
    };

    // Session settings that change the server's text, set through the
    // driver: the values keep their meaning.
    const char *const byteaOutputs[] = {"hex", "escape"};
    const std::string bytea = byteaOutputs[Pick<int>(rng, 0, 1)];
    Exec(aux_, "SET bytea_output TO '" + bytea + "'");
    SQLFreeStmt(aux_, SQL_CLOSE);
    // Three spellings of one change, two SET statements and a function call, because recognising
    // one of them does not imply recognising the rest.
    const char *const offs[] = {"SET standard_conforming_strings = off", "SET standard_conforming_strings TO 'off'",
                                "SELECT set_config('standard_conforming_strings', 'off', false)"};
    const std::string off = offs[Pick<int>(rng, 0, 2)];
    const SQLRETURN offRc = Exec(aux_, off);
    // Diagnostics are read before SQLFreeStmt, since a further call on the statement handle
    // discards them.
    const std::vector<std::string> offStates = States(SQL_HANDLE_STMT, aux_);
    SQLFreeStmt(aux_, SQL_CLOSE);
    // The expected outcome is a refusal with 0A000 as the first state; success, or an error with
    // another state, is reported.
    if (offRc != SQL_ERROR || offStates.empty() || offStates.front() != "0A000")
        report("VARCHAR(10)", off, Write::Literal, "the session's literal reading changed",
               off + ": rc " + N(offRc) + (offStates.empty() ? "" : " " + offStates.front()));
    {
        // A backslash is a character, X'..' bytes, whatever was set.
        const struct {
            const char *sql;
            SQLSMALLINT cType;
            // A std::string with an explicit length can hold the zero byte of X'00ff'; a plain C
            // string would end before it.
            std::string want;
        } reads[] = {{"SELECT 'a\\b'", SQL_C_BINARY, "a\\b"}, {"SELECT X'4142'", SQL_C_BINARY, "AB"},
                     {"SELECT CAST(X'00ff' AS long byte)", SQL_C_BINARY, std::string("\0\xff", 2)}};
        for (const auto &r : reads) {
            // This text matches none of the wanted values, so a failed statement or fetch is
            // reported like a wrong value.
            std::string got = "<error>";
            if (SQL_SUCCEEDED(Exec(aux_, r.sql)) && SQL_SUCCEEDED(SQLFetch(aux_))) {
                const Delivered d = GetData(aux_, 1, r.cType, 64);
                got.assign(d.bytes.begin(), d.bytes.end());
            }
            SQLFreeStmt(aux_, SQL_CLOSE);
            ++checks_;
            if (got != r.want)
                report("VARCHAR(10)", r.sql, Write::Literal, "a literal read otherwise after " + off,
                       std::string(r.sql) + " under bytea_output " + bytea + " gave " + got);
        }
    }

    for (int n = 0; n < count; ++n) {
        if (OneIn(rng, 2)) {
            // One value in four forms: plain literal, typed literal, cast of
            // a quoted literal, text parameter.
            const auto t = TypeFromDdl(kLiteralTypes[Pick<int>(rng, 0, static_cast<int>(std::size(kLiteralTypes)) - 1)]);
            if (!t)
                continue;
            std::vector<Val> values = DrawValues(*t, rng, 4, true);
            // The first drawn value is never picked, so DrawValues has to return at least two.
            const Val v = values[static_cast<size_t>(Pick<int>(rng, 1, static_cast<int>(values.size()) - 1))];
            const std::string table = MakeTable(*t, &sink);
            if (table.empty())
                continue;
            // An interval's plain literal in ODBC's form ('-1 02:03:04'),
            // its sign the whole interval's where the column alone types it.
            const std::string plain = (t->kind == Kind::IntervalDS || t->kind == Kind::IntervalYM)
                                          ? "'" + ValueBody(*t, v) + "'"
                                          : Literal(*t, v);
            // Form f is stored under key f + 1 and the parameter under key 4, so formNames[k - 1]
            // names the form of a row and forms[k - 1] is its SQL for keys 1 to 3.
            const std::string forms[] = {plain, TypedLiteral(*t, v), "CAST('" + ValueBody(*t, v) + "' AS " + t->ddl + ")"};
            const char *const formNames[] = {"literal", "typed literal", "cast of a quoted literal", "parameter"};
            // Keys whose insert succeeded. A refused form has already been reported and is not
            // reported again as a missing row.
            std::vector<int> written;
            for (int f = 0; f < 3; ++f) {
                const std::string sql = "INSERT INTO " + table + " VALUES (" + N(f + 1) + ", " + forms[f] + ")";
                if (SQL_SUCCEEDED(Exec(aux_, sql)))
                    written.push_back(f + 1);
                else
                    report(t->ddl, ValueText(*t, v), Write::Literal, "a " + std::string(formNames[f]) + " is refused",
                           sql + ": " + StmtDiag(aux_));
                SQLFreeStmt(aux_, SQL_CLOSE);
            }
            {
                const std::string body = ValueBody(*t, v);
                const e2e::TextValue text = Text(body);
                // The driver reads the bound length and text at SQLExecute, not at the bind, so
                // both must live until then.
                SQLLEN length = text.length;
                const Binding b = BindingOf(*t);
                SQLHDESC ipd = nullptr;
                SQLGetStmtAttr(aux_, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr);
                const std::string sql = "INSERT INTO " + table + " VALUES (4, ?)";
                // Each later step runs only while rc is a success, so the report at the end covers
                // a failure in preparing, binding or executing.
                SQLRETURN rc = Prepare(aux_, sql);
                if (SQL_SUCCEEDED(rc))
                    rc = SQLBindParameter(aux_, 1, SQL_PARAM_INPUT, TextCType(), b.sqlType, b.size, b.digits,
                                          const_cast<char *>(text.bytes.data()), static_cast<SQLLEN>(text.bytes.size()),
                                          &length);
                if (SQL_SUCCEEDED(rc) && (t->kind == Kind::IntervalDS || t->kind == Kind::IntervalYM)) {
                    // The days of a DAY TO SECOND column have up to 7
                    // digits, beyond the default leading precision.
                    SQLSetDescField(ipd, 1, SQL_DESC_DATETIME_INTERVAL_PRECISION, reinterpret_cast<SQLPOINTER>(9), 0);
                    // An implementation parameter descriptor keeps no data pointer; setting this
                    // field asks for a consistency check of the record. It comes after the bind
                    // and the precision, because binding an interval type puts the leading
                    // precision back to its default.
                    SQLSetDescField(ipd, 1, SQL_DESC_DATA_PTR, nullptr, 0);
                }
                if (SQL_SUCCEEDED(rc))
                    rc = SQLExecute(aux_);
                if (SQL_SUCCEEDED(rc))
                    written.push_back(4);
                else
                    report(t->ddl, ValueText(*t, v), Write::Param, "a text parameter is refused", body + ": " + StmtDiag(aux_));
                SQLFreeStmt(aux_, SQL_CLOSE);
                // The bindings point at locals of this block and must be gone before the block
                // ends.
                SQLFreeStmt(aux_, SQL_RESET_PARAMS);
            }
            std::map<int, std::optional<std::string>> rows;
            std::string error;
            if (!oracle_.Read(*t, table, &rows, &error)) {
                report(t->ddl, ValueText(*t, v), Write::Literal, "the oracle cannot read the table", error);
            } else {
                // The comparison is with what Stored makes of the value for this column, not with
                // the drawn value itself.
                const Val want = Stored(*t, v);
                for (int k : written) {
                    ++checks_;
                    const auto it = rows.find(k);
                    // A missing row, a null and a text that does not parse all leave this empty
                    // and count as a difference.
                    const std::optional<Val> got =
                        it == rows.end() || !it->second ? std::nullopt : ParseValue(*t, *it->second);
                    if (!got || !SameValue(*t, want, *got))
                        report(t->ddl, ValueText(*t, v), k == 4 ? Write::Param : Write::Literal,
                               "a value's " + std::string(formNames[k - 1]) + " reads another value",
                               (k == 4 ? "'" + ValueBody(*t, v) + "'" : forms[k - 1]) + " stored " +
                                   (it == rows.end() || !it->second ? std::string("nothing") : *it->second) +
                                   ", not " + ValueText(*t, want));
                }
            }
            Drop(table);
            continue;
        }

        // Text for an interval SQL type.
        const IntervalShape &s = kIntervalShapes[Pick<int>(rng, 0, static_cast<int>(std::size(kIntervalShapes)) - 1)];
        // With 0 the descriptor is left alone and the driver's own default is tested;
        // DrawIntervalText still gets 2, so "100" as a day count is then past the precision.
        const int given = OneIn(rng, 2) ? 0 : Pick<int>(rng, 1, 6);  // 0: the default 2
        const int leading = given == 0 ? 2 : given;
        const int digits = Pick<int>(rng, 0, 6);
        const IntervalText it = DrawIntervalText(rng, s, leading, digits);
        // All the shapes share two column types, so a text bound as HOUR TO MINUTE, for example,
        // lands in a DAY TO SECOND column.
        const auto type = TypeFromDdl(s.yearMonth ? "INTERVAL YEAR TO MONTH" : "INTERVAL DAY TO SECOND");
        if (!type)
            continue;
        const std::string table = MakeTable(*type, &sink);
        if (table.empty())
            continue;
        const e2e::TextValue text = Text(it.text);
        SQLLEN length = text.length;
        SQLHDESC ipd = nullptr;
        SQLGetStmtAttr(aux_, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr);
        SQLRETURN rc = Prepare(aux_, "INSERT INTO " + table + " VALUES (1, ?)");
        // The drawn digits travel as the decimal digits of the bind, which for a type with seconds
        // is the seconds precision.
        if (SQL_SUCCEEDED(rc))
            rc = SQLBindParameter(aux_, 1, SQL_PARAM_INPUT, TextCType(), s.sqlType, 0, static_cast<SQLSMALLINT>(digits),
                                  const_cast<char *>(text.bytes.data()), static_cast<SQLLEN>(text.bytes.size()), &length);
        if (SQL_SUCCEEDED(rc) && given != 0) {
            SQLSetDescField(ipd, 1, SQL_DESC_DATETIME_INTERVAL_PRECISION,
                            reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(given)), 0);
            SQLSetDescField(ipd, 1, SQL_DESC_DATA_PTR, nullptr, 0);
        }
        if (SQL_SUCCEEDED(rc))
            rc = SQLExecute(aux_);
        const std::vector<std::string> states = States(SQL_HANDLE_STMT, aux_);
        SQLFreeStmt(aux_, SQL_CLOSE);
        SQLFreeStmt(aux_, SQL_RESET_PARAMS);
        const std::string what = "'" + it.text + "' (" + ClassName(it.cls) + ") as SQL_INTERVAL_" + s.name +
                                 ", leading precision " + N(leading) + ", seconds precision " + N(digits);
        // A null pointer means the text must be accepted. Only the wrong kind gives 22018; the
        // three classes past a limit share 22015.
        const char *want = it.cls == TextClass::Valid       ? nullptr
                           : it.cls == TextClass::OtherKind ? "22018"
                                                            : "22015";
        ++checks_;
        if (want) {
            if (rc != SQL_ERROR || states.empty() || states.front() != want)
                report(type->ddl, it.text, Write::Param, std::string("interval text not refused with ") + want,
                       what + ": rc " + N(rc) + (states.empty() ? "" : " " + states.front()));
        } else if (!SQL_SUCCEEDED(rc)) {
            report(type->ddl, it.text, Write::Param, "interval text refused", what + ": " + StmtDiag(aux_) +
                                                                                     (states.empty() ? "" : " " + states.front()));
        } else {
            std::optional<std::string> got;
            std::string error;
            // The server reduces the column to the unit of IntervalText::value: "-1-02" gives -1 *
            // 12 - 2 = -14 months, and a day-time value gives microseconds. The cast to bigint
            // removes decimals, so the text can be compared with N(value).
            const std::string expr = s.yearMonth ? "(extract(year from v) * 12 + extract(month from v))::bigint::text"
                                                 : "(extract(epoch from v) * 1000000)::bigint::text";
            oracle_.Eval("SELECT " + expr + " FROM " + table + " WHERE k = 1", &got, &error);
            if (!got || *got != N(it.value))
                report(type->ddl, it.text, Write::Param, "interval text stored another value",
                       what + ": stored " + (got ? *got : "nothing " + error) + ", not " + N(it.value));
        }
        Drop(table);
    }
    // Returns the setting to the session's default, so that what runs next on this connection does
    // not inherit the drawn one.
    Exec(aux_, "RESET bytea_output");
    SQLFreeStmt(aux_, SQL_CLOSE);
    return sink;
}

}  // namespace typecheck
