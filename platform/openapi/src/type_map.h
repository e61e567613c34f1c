// The type map: how a PostgreSQL result column is described to the agent as
// an Ingres type, and in which form its values travel.  Mirrors
// ii_compat.coltype of the compatibility schema, which describes table
// columns in the catalogs the same way.
#pragma once

#include "openapi/iiapi.h"

#include <libpq-fe.h>

#include <cstdint>
#include <string>

namespace iiapi {

// Built-in type OIDs (stable in every PostgreSQL release).
namespace oid {
constexpr Oid Bool = 16, Bytea = 17, Char = 18, Name = 19, Int8 = 20, Int2 = 21, Int4 = 23,
              Regproc = 24, Text = 25, Oid_ = 26, Json = 114, Xml = 142, Float4 = 700,
              Float8 = 701, Unknown = 705, Money = 790, Bpchar = 1042, Varchar = 1043,
              Date = 1082, Time = 1083, Timestamp = 1114, Timestamptz = 1184, Interval = 1186,
              Timetz = 1266, Numeric = 1700, Regclass = 2205, Regtype = 2206, Void = 2278,
              Uuid = 2950, Jsonb = 3802;
}

// How values of a column are read from PostgreSQL's binary form and written
// in the Ingres form (and back, for parameters).
enum class Encoding {
    Int,          // int2/int4/int8 into INT of ds_length bytes (range-checked)
    Oid,          // unsigned 32-bit into INT 8
    Float,        // float4/float8 into FLT of ds_length bytes
    WideDecimal,  // numeric without precision into a DEC in text form (decimalText)
    Decimal,      // numeric(p,s) into packed DEC
    Money,        // money: 64-bit cents
    Bool,         // 1 byte
    Chars,        // text bytes into CHA (fixed-length, as long as the value)
    VarChars,     // text bytes into VCH (16-bit count, then the bytes)
    LongChars,    // text bytes into LVCH segments
    NChars,       // text as UCS-2 into NCHA
    NVarChars,    // text as UCS-2 into NVCH
    LongNChars,   // text as UCS-2 into LNVCH segments
    Bytes,        // bytea into BYTE, padded with zero bytes to ds_length
    VarBytes,     // bytea into VBYTE
    LongBytes,    // bytea into LBYTE segments
    Date,         // date: 32-bit days since 2000-01-01
    Time,         // time: 64-bit microseconds
    TimeTz,       // timetz: 64-bit microseconds, 32-bit offset in seconds east of UTC
    Timestamp,    // timestamp: 64-bit microseconds since 2000-01-01
    TimestampTz,  // timestamptz: 64-bit microseconds (UTC), 32-bit offset (0)
    IngresDate,   // ingresdate: 64-bit microseconds since 2000-01-01, 32-bit kind (0)
    IntervalYM,   // interval year to month: 32-bit months
    IntervalDS,   // interval day to second: 32-bit days, 64-bit microseconds
    TextOf,       // json, xml, enum labels, unknown, void: as text into VCH
    Jsonb,        // jsonb: its text (after the version byte) into VCH
    Uuid,         // uuid: its canonical text into VCH
};

struct ColumnType {
    IIAPI_DT_ID type = 0;
    uint16_t length = 0;
    int16_t precision = 0;
    int16_t scale = 0;
    bool nullable = true;
    Encoding encoding = Encoding::VarChars;
};

// What is known of a column's origin and of its type beyond the OID.
struct ColumnOrigin {
    bool tableColumn = false;   // the column is a column of a table or view
    bool notNull = false;       // that column is NOT NULL
    std::string domain;         // its type is this domain of ii_compat ("" when not)
    std::string typeName;       // for OIDs that are not built in: pg_type.typname
    char typeType = 'b';        // pg_type.typtype
    bool catalogStatement = false;  // the statement reads the Ingres catalogs only
};

struct TypeSettings {
    int bytesPerChar = 4;         // most bytes a character takes in the database encoding
    int maxChars = 16000;         // most characters of a short character type
    int defaultLength = 2000;     // bytes of computed text without a length in catalog statements
    int segmentLength = 8192;     // ds_length of long types (a segment with its count)
    // Most characters that upper() or lower() makes of one: 1 where every
    // collation of the database maps case character by character (libc), 3
    // where one of ICU's full mappings may apply (U+0390 becomes three): a
    // column or a COLLATE clause can name an ICU collation in a database
    // whose own is libc's.
    int caseGrowth = 1;
};

// The most characters of a CHAR or VARCHAR that is described as a short
// type; a longer one is LONG VARCHAR.  Ingres holds 32000 bytes in a short
// character value and counts two bytes for a character of a UTF-8 database
// (so the agent offers 16000 characters there), one elsewhere; the value
// is described with room for its longest encoding, which a 16-bit length
// must hold.  ii_compat.coltype applies the same rule to the catalogs.
int maxShortChars(bool utf8, int bytesPerChar);

// Character data of at most `chars` characters as a short VARCHAR; false
// (nothing changed) when that is longer than a short type holds.
bool boundedText(long chars, const TypeSettings &settings, ColumnType *out);

// Describes a column; false with a reason when the type has no Ingres form.
bool mapColumn(Oid type, int typmod, const ColumnOrigin &origin, const TypeSettings &settings,
               ColumnType *out, std::string *reason);

// Wire size of the internal forms of the opaque types.
constexpr uint16_t kDateLength = 4, kTimeLength = 8, kTimeTzLength = 12, kTimestampLength = 8,
                   kTimestampTzLength = 12, kIngresDateLength = 12, kIntervalYMLength = 4,
                   kIntervalDSLength = 12, kMoneyLength = 8;

// A numeric without a declared precision (a literal, a sum, an average, a
// quotient) has as many digits as the server gives it, which no packed
// decimal of Ingres's at most 39 digits need hold.  Its values travel in
// text form: the number's exact text (a 16-bit count, the characters, zero
// bytes up to the descriptor's length), so that the application gets the
// value the server computed.  A DEC descriptor longer than the packed form
// of its precision announces the text form; its values always fill that
// length, so that no value is the length of a packed decimal.  It is
// described as DEC(38, 16) whatever its values, so that a description never
// depends on the rows or the parameters: 38 digits, what ODBC's numeric
// structure holds; 16 after the point, the fewest a quotient or an average
// has on the server.  The description is no bound on the values: the
// driver delivers each value whole, as the server computed it, into text
// and floating targets, and cuts or refuses it only by the limits of a
// numeric or integer target.
constexpr int16_t kWideDecimalPrecision = 38, kWideDecimalScale = 16;
constexpr uint16_t kWideDecimalChars = 1002;  // 1000 digits, a sign and a point

// A computed number (Encoding::WideDecimal) of at most `whole` digits
// before the point and `scale` after it, described as DEC of them (at most
// 38 digits, the same scale: its values are delivered whole all the same);
// nothing changed when the scale is beyond 38.
void boundedDecimal(int whole, int scale, ColumnType *out);

// Bytes of a packed decimal of the given precision.
inline uint16_t decimalLength(int precision) { return static_cast<uint16_t>(precision / 2 + 1); }

// Whether a DEC value of this descriptor is in text form.
inline bool isDecimalText(const IIAPI_DESCRIPTOR &d)
{
    return d.ds_dataType == IIAPI_DEC_TYPE && d.ds_length > decimalLength(d.ds_precision);
}

// Whether values of the type come in segments (asked for every column of
// every request that reads or sends values: inline).
inline bool isLong(IIAPI_DT_ID type)
{
    return type == IIAPI_LVCH_TYPE || type == IIAPI_LBYTE_TYPE || type == IIAPI_LNVCH_TYPE ||
           type == IIAPI_LTXT_TYPE;
}

// The PostgreSQL type that a parameter of this descriptor is given to the
// server as; 0 for character data, which (as a literal would) takes the type
// that its place in the statement calls for.
Oid paramType(const IIAPI_DESCRIPTOR &d);

}  // namespace iiapi
