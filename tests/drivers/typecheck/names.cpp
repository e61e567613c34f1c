// Names and messages with characters beyond ASCII (beyond the BMP where the
// driver's text holds them): a table, its column and an alias, read back
// through SQLDescribeCol, SQLColAttribute, SQLColumns and SQLTables whole
// and cut, and a server message that quotes such a name, through
// SQLGetDiagRec and SQLGetDiagField.  The Unicode driver through the wide
// functions, the ANSI driver through the narrow ones (UTF-8 in a UTF-8
// locale; Windows-1252 in the C locale, whose names stay within it).
#include "drivers/typecheck/checker.h"

#include "harness/text_codec.h"

#include <functional>

#include <unistd.h>

namespace typecheck {

namespace {

class Names : public e2e::E2eBase {
public:
    explicit Names(bool unicode) : E2eBase(unicode) {}
    ~Names() { Close(); }

    std::vector<Difference> Run();

private:
    bool Utf8Text() const { return unicode_ || vnxtest::NarrowIsUtf8(); }
    // A text output of the driver's form: the text and the length it reported.
    struct Out {
        SQLRETURN rc = SQL_ERROR;
        std::string text;
        long length = -1;  // in the form's units
        std::vector<unsigned char> raw;
    };
    std::string Decode(const std::vector<unsigned char> &raw) const
    {
        if (unicode_)
            return vnxtest::Utf8(reinterpret_cast<const char16_t *>(raw.data()), raw.size() / 2);
        return vnxtest::FromNarrow(std::string(raw.begin(), raw.end()));
    }
    // Units of a text in the driver's form.
    long Units(const std::string &utf8) const
    {
        return unicode_ ? static_cast<long>(vnxtest::Utf16(utf8).size()) : static_cast<long>(vnxtest::ToNarrow(utf8).size());
    }
    template <class Call>
    Out Text(SQLSMALLINT room, Call call) const
    {
        Out o;
        const size_t unit = unicode_ ? 2 : 1;
        std::vector<unsigned char> buf(static_cast<size_t>(room) * unit + 8, 0xA5);
        SQLSMALLINT length = -1;
        o.rc = call(buf.data(), room, &length);
        o.length = length;
        size_t n = 0;
        while (n + unit <= static_cast<size_t>(room) * unit && !(buf[n] == 0 && (unit == 1 || buf[n + 1] == 0)))
            n += unit;
        o.raw.assign(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(n));
        o.text = Decode(o.raw);
        return o;
    }
    Out ColumnName(SQLUSMALLINT column, SQLSMALLINT room);
    Out Attribute(SQLUSMALLINT column, SQLUSMALLINT field, SQLSMALLINT room);
    // `mayBeEmpty`: ODBC lets the driver leave the name empty where it does
    // not know it.
    void CheckName(const std::string &what, const std::string &want, const std::function<Out(SQLSMALLINT)> &get,
                   bool mayBeEmpty = false);

    std::vector<Difference> diffs_;
};

Names::Out Names::ColumnName(SQLUSMALLINT column, SQLSMALLINT room)
{
    return Text(room, [&](unsigned char *buf, SQLSMALLINT n, SQLSMALLINT *length) {
        SQLSMALLINT type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        return unicode_ ? SQLDescribeColW(stmt_, column, reinterpret_cast<SQLWCHAR *>(buf), n, length, &type, &size,
                                          &digits, &nullable)
                        : SQLDescribeCol(stmt_, column, buf, n, length, &type, &size, &digits, &nullable);
    });
}

Names::Out Names::Attribute(SQLUSMALLINT column, SQLUSMALLINT field, SQLSMALLINT room)
{
    // SQLColAttribute counts octets in both forms.
    Out o = Text(room, [&](unsigned char *buf, SQLSMALLINT n, SQLSMALLINT *length) {
        const SQLSMALLINT octets = static_cast<SQLSMALLINT>(n * (unicode_ ? 2 : 1));
        return unicode_ ? SQLColAttributeW(stmt_, column, field, buf, octets, length, nullptr)
                        : SQLColAttribute(stmt_, column, field, buf, octets, length, nullptr);
    });
    if (unicode_ && o.length > 0)
        o.length /= 2;
    return o;
}

// A name read whole and cut at every length: the whole name with its
// length; cut, 01004, the length of the whole and a start of the name that
// ends on a whole character.
void Names::CheckName(const std::string &what, const std::string &want, const std::function<Out(SQLSMALLINT)> &get,
                      bool mayBeEmpty)
{
    const long units = Units(want);
    const Out whole = get(static_cast<SQLSMALLINT>(units + 10));
    if (mayBeEmpty && whole.rc == SQL_SUCCESS && whole.length == 0 && whole.text.empty())
        return;
    if (whole.rc != SQL_SUCCESS || whole.text != want || whole.length != units) {
        diffs_.push_back({what + ": the name differs",
                          "got '" + whole.text + "' (length " + std::to_string(whole.length) + ", rc " +
                              std::to_string(whole.rc) + "), expected '" + want + "' (" + std::to_string(units) + ")"});
        return;
    }
    for (long room = 1; room <= units; ++room) {
        const Out cut = get(static_cast<SQLSMALLINT>(room));
        const bool prefix = whole.raw.size() >= cut.raw.size() &&
                            std::equal(cut.raw.begin(), cut.raw.end(), whole.raw.begin());
        // A whole character: the cut text converts back to a start of the name.
        const bool wholeChars = want.rfind(cut.text, 0) == 0;
        if (cut.rc != SQL_SUCCESS_WITH_INFO || cut.length != units || !prefix || !wholeChars ||
            static_cast<long>(cut.raw.size() / (unicode_ ? 2 : 1)) > room - 1) {
            diffs_.push_back({what + ": a cut name", "room " + std::to_string(room) + ": got '" + cut.text + "' (length " +
                                                         std::to_string(cut.length) + ", rc " + std::to_string(cut.rc) + ")"});
            return;
        }
    }
}

std::vector<Difference> Names::Run()
{
    Open();
    if (!stmt_)
        return {{"names", "no connection"}};
    // Names beyond the BMP where the driver's text holds them.
    const std::string pid = std::to_string(getpid());
    const std::string extra = Utf8Text() ? "\xf0\x9f\x98\x80\xe4\xb8\xad" : "\xc3\xa9\xe2\x82\xac";  // 😀中 or é€
    const std::string table = "tn_" + pid + (unicode_ ? "w" : "a") + extra;
    const std::string column = "c" + extra + "\xc3\xa9";
    const std::string alias = "x" + extra;
    if (!SQL_SUCCEEDED(Exec(stmt_, "CREATE TABLE \"" + table + "\" (\"" + column + "\" integer)")))
        return {{"names: a table of such a name cannot be made", StmtDiag()}};
    Reset(stmt_);
    tables_.push_back("\"" + table + "\"");

    if (!SQL_SUCCEEDED(Exec(stmt_, "SELECT \"" + column + "\", 1 AS \"" + alias + "\" FROM \"" + table + "\""))) {
        diffs_.push_back({"names: the select", StmtDiag()});
    } else {
        CheckName("SQLDescribeCol of a column", column, [&](SQLSMALLINT room) { return ColumnName(1, room); });
        CheckName("SQLDescribeCol of an alias", alias, [&](SQLSMALLINT room) { return ColumnName(2, room); });
        CheckName("SQL_DESC_NAME", column, [&](SQLSMALLINT room) { return Attribute(1, SQL_DESC_NAME, room); });
        CheckName("SQL_DESC_LABEL", alias, [&](SQLSMALLINT room) { return Attribute(2, SQL_DESC_LABEL, room); });
        CheckName("SQL_DESC_BASE_COLUMN_NAME", column,
                  [&](SQLSMALLINT room) { return Attribute(1, SQL_DESC_BASE_COLUMN_NAME, room); });
        CheckName("SQL_DESC_BASE_TABLE_NAME", table,
                  [&](SQLSMALLINT room) { return Attribute(1, SQL_DESC_BASE_TABLE_NAME, room); }, true);
    }
    Reset(stmt_);

    // The catalogs name them as they are.
    const auto catalog = [&](const std::string &what, SQLUSMALLINT field, const std::string &want, auto call) {
        const SQLRETURN rc = call();
        if (!SQL_SUCCEEDED(rc) || !SQL_SUCCEEDED(SQLFetch(stmt_))) {
            diffs_.push_back({what + ": no row", StmtDiag()});
        } else {
            const std::string got = GetText(stmt_, field).text;
            if (got != want)
                diffs_.push_back({what + ": the name differs", "got '" + got + "', expected '" + want + "'"});
        }
        Reset(stmt_);
    };
    const std::u16string tw = vnxtest::Utf16(table), cw = vnxtest::Utf16(column);
    const std::string tn = vnxtest::ToNarrow(table), cn = vnxtest::ToNarrow(column);
    catalog("SQLColumns COLUMN_NAME", 4, column, [&] {
        return unicode_ ? SQLColumnsW(stmt_, nullptr, 0, nullptr, 0, (SQLWCHAR *)tw.c_str(), SQL_NTS, (SQLWCHAR *)cw.c_str(), SQL_NTS)
                        : SQLColumns(stmt_, nullptr, 0, nullptr, 0, (SQLCHAR *)tn.c_str(), SQL_NTS, (SQLCHAR *)cn.c_str(), SQL_NTS);
    });
    catalog("SQLTables TABLE_NAME", 3, table, [&] {
        return unicode_ ? SQLTablesW(stmt_, nullptr, 0, nullptr, 0, (SQLWCHAR *)tw.c_str(), SQL_NTS, nullptr, 0)
                        : SQLTables(stmt_, nullptr, 0, nullptr, 0, (SQLCHAR *)tn.c_str(), SQL_NTS, nullptr, 0);
    });

    // A server message that quotes a name: whole through SQLGetDiagRec and
    // SQLGetDiagField.
    const std::string missing = "nope_" + extra;
    if (SQL_SUCCEEDED(Exec(stmt_, "SELECT * FROM \"" + missing + "\""))) {
        diffs_.push_back({"names: a missing table was found", missing});
    } else {
        const std::string all = unicode_ ? StmtDiag() : vnxtest::FromNarrow(StmtDiag());
        if (all.find(missing) == std::string::npos)
            diffs_.push_back({"SQLGetDiagRec: the message does not quote the name", all});
        std::string field;
        if (unicode_) {
            SQLWCHAR buf[1024] = {};
            SQLSMALLINT n = 0;
            SQLGetDiagFieldW(SQL_HANDLE_STMT, stmt_, 1, SQL_DIAG_MESSAGE_TEXT, buf, sizeof buf, &n);
            field = vnxtest::Utf8(buf);
        } else {
            SQLCHAR buf[1024] = {};
            SQLSMALLINT n = 0;
            SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 1, SQL_DIAG_MESSAGE_TEXT, buf, sizeof buf, &n);
            field = vnxtest::FromNarrow(reinterpret_cast<char *>(buf));
        }
        if (field.find(missing) == std::string::npos)
            diffs_.push_back({"SQLGetDiagField: the message does not quote the name", field});
    }
    Reset(stmt_);
    return diffs_;
}

}  // namespace

std::vector<Difference> CheckNames(bool unicode)
{
    Names n(unicode);
    return n.Run();
}

}  // namespace typecheck
