/*
 * Describes a PostgreSQL column as an Ingres type by trying lookup tables and then a switch, and
 * finds the PostgreSQL type for an Ingres parameter by another table. mapColumn fills one
 * ColumnType from the type OID, its modifier and the column's origin: domain names come first,
 * then types of fixed size, then types whose form depends on the modifier or on whether the text
 * is bounded. Limits come from the caller's TypeSettings, and the tables are constant, so calls
 * share no changing state. boundedText and boundedDecimal adjust a ColumnType the caller already
 * holds and leave its other fields alone.
 */
#include "type_map.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

namespace iiapi {

namespace {

// Fixed-size types: OID, Ingres type, length, encoding.
struct FixedType {
    Oid pg;
    IIAPI_DT_ID ingres;
    uint16_t length;
    Encoding encoding;
};
// An OID is unsigned 32-bit, so it needs the 8-byte INT: values above 2147483647 would not fit in
// a signed INT 4.
constexpr std::array kFixedTypes{
    FixedType{oid::Int2, IIAPI_INT_TYPE, 2, Encoding::Int},
    FixedType{oid::Int4, IIAPI_INT_TYPE, 4, Encoding::Int},
    FixedType{oid::Int8, IIAPI_INT_TYPE, 8, Encoding::Int},
    FixedType{oid::Oid_, IIAPI_INT_TYPE, 8, Encoding::Oid},
    FixedType{oid::Float4, IIAPI_FLT_TYPE, 4, Encoding::Float},
    FixedType{oid::Float8, IIAPI_FLT_TYPE, 8, Encoding::Float},
    FixedType{oid::Money, IIAPI_MNY_TYPE, kMoneyLength, Encoding::Money},
    FixedType{oid::Bool, IIAPI_BOOL_TYPE, 1, Encoding::Bool},
    FixedType{oid::Char, IIAPI_CHA_TYPE, 1, Encoding::Chars},
    FixedType{oid::Date, IIAPI_DATE_TYPE, kDateLength, Encoding::Date},
    FixedType{oid::Time, IIAPI_TMWO_TYPE, kTimeLength, Encoding::Time},
    FixedType{oid::Timetz, IIAPI_TMTZ_TYPE, kTimeTzLength, Encoding::TimeTz},
    FixedType{oid::Timestamp, IIAPI_TSWO_TYPE, kTimestampLength, Encoding::Timestamp},
    FixedType{oid::Timestamptz, IIAPI_TSTZ_TYPE, kTimestampTzLength, Encoding::TimestampTz},
};

// Domains of ii_compat with a fixed form.
struct DomainType {
    std::string_view name;
    IIAPI_DT_ID ingres;
    Encoding encoding;
};
// Names must match whole. No length is kept here: mapColumn derives it, so a new entry that is
// neither long, a date nor one byte wide needs a change there too.
constexpr std::array kDomains{
    DomainType{"long_varchar", IIAPI_LVCH_TYPE, Encoding::LongChars},
    DomainType{"long_nvarchar", IIAPI_LNVCH_TYPE, Encoding::LongNChars},
    DomainType{"long_byte", IIAPI_LBYTE_TYPE, Encoding::LongBytes},
    DomainType{"integer1", IIAPI_INT_TYPE, Encoding::Int},
    DomainType{"ingresdate", IIAPI_DTE_TYPE, Encoding::IngresDate},
};

// Sized domains kind_n of ii_compat.
struct SizedDomain {
    std::string_view prefix;
    IIAPI_DT_ID ingres;
    Encoding encoding;
    // With the count this gives the length: nvarchar_5 takes 5 * 2 + 2 = 12 bytes, byte_5 just 5.
    int unit;   // bytes per length unit
    int extra;  // bytes of the count in front
};
// No prefix here begins another, so the order of the entries does not matter; a new prefix should
// keep that true.
constexpr std::array kSizedDomains{
    SizedDomain{"nchar_", IIAPI_NCHA_TYPE, Encoding::NChars, 2, 0},
    SizedDomain{"nvarchar_", IIAPI_NVCH_TYPE, Encoding::NVarChars, 2, 2},
    SizedDomain{"byte_", IIAPI_BYTE_TYPE, Encoding::Bytes, 1, 0},
    SizedDomain{"varbyte_", IIAPI_VBYTE_TYPE, Encoding::VarBytes, 1, 2},
};

// Parameter types: Ingres type and length (0: any) to the PostgreSQL type.
struct ParamType {
    IIAPI_DT_ID ingres;
    uint16_t length;
    Oid pg;
};
// The first match wins. A one-byte integer becomes int2 because PostgreSQL has no smaller integer.
constexpr std::array kParamTypes{
    ParamType{IIAPI_INT_TYPE, 1, oid::Int2},        ParamType{IIAPI_INT_TYPE, 2, oid::Int2},
    ParamType{IIAPI_INT_TYPE, 4, oid::Int4},        ParamType{IIAPI_INT_TYPE, 8, oid::Int8},
    ParamType{IIAPI_FLT_TYPE, 4, oid::Float4},      ParamType{IIAPI_FLT_TYPE, 8, oid::Float8},
    ParamType{IIAPI_BOOL_TYPE, 0, oid::Bool},       ParamType{IIAPI_DEC_TYPE, 0, oid::Numeric},
    ParamType{IIAPI_MNY_TYPE, 0, oid::Money},       ParamType{IIAPI_DATE_TYPE, 0, oid::Date},
    ParamType{IIAPI_TMWO_TYPE, 0, oid::Time},       ParamType{IIAPI_TIME_TYPE, 0, oid::Time},
    ParamType{IIAPI_TMTZ_TYPE, 0, oid::Timetz},     ParamType{IIAPI_TSWO_TYPE, 0, oid::Timestamp},
    ParamType{IIAPI_TS_TYPE, 0, oid::Timestamp},    ParamType{IIAPI_TSTZ_TYPE, 0, oid::Timestamptz},
    ParamType{IIAPI_DTE_TYPE, 0, oid::Timestamp},   ParamType{IIAPI_INTYM_TYPE, 0, oid::Interval},
    ParamType{IIAPI_INTDS_TYPE, 0, oid::Interval},  ParamType{IIAPI_BYTE_TYPE, 0, oid::Bytea},
    ParamType{IIAPI_VBYTE_TYPE, 0, oid::Bytea},     ParamType{IIAPI_LBYTE_TYPE, 0, oid::Bytea},
};

constexpr int kMaxShortLength = 32000;  // longest short character or byte value
constexpr long kMaxDescribedLength = 65535;  // ds_length is 16 bits

// ds_length of a character type of n characters (with the 2-byte count of a
// varying one), or 0 when it is long.
uint16_t shortCharLength(int n, int extra, const TypeSettings &s)
{
    // With 4 bytes per character, varchar(20) needs 20 * 4 + 2 = 82 bytes.
    const long bytes = static_cast<long>(n) * s.bytesPerChar + extra;
    // Both limits count: the character limit may be met while the bytes no longer fit in 16 bits,
    // as 16384 * 4 + 2 = 65538 would not.
    return n <= s.maxChars && bytes <= kMaxDescribedLength ? static_cast<uint16_t>(bytes) : 0;
}

// The length is that of one segment, not of the value. Precision, scale and nullability stay as
// they were.
void setLong(ColumnType *out, IIAPI_DT_ID type, Encoding enc, const TypeSettings &s)
{
    out->type = type;
    out->length = static_cast<uint16_t>(s.segmentLength);
    out->encoding = enc;
}

// Character data without a length: a table's column, and any value that
// the server computes (upper(c), c || '', a literal), which can be as long as
// it likes and so is a long value, fetched whole.  Only the results of the
// catalog statements are bounded, at the default length: their text is names
// and short codes, and the agent's catalog answers need bounded types.
bool isLongText(const ColumnOrigin &origin) { return origin.tableColumn || !origin.catalogStatement; }

}  // namespace

bool boundedText(long chars, const TypeSettings &s, ColumnType *out)
{
    // Checked before the cast to int below, so the narrowing cannot lose digits.
    if (chars < 0 || chars > s.maxChars)
        return false;
    // Zero characters still get room for one: at 4 bytes each the length is 1 * 4 + 2 = 6.
    const uint16_t bytes = shortCharLength(static_cast<int>(std::max(chars, 1L)), 2, s);
    if (bytes == 0)
        return false;
    out->type = IIAPI_VCH_TYPE;
    out->length = bytes;
    out->encoding = Encoding::VarChars;
    return true;
}

int maxShortChars(bool utf8, int bytesPerChar)
{
    // UTF-8 at 4 bytes gives 16000, below the 16383 that fit. Another encoding at 4 bytes starts
    // from 32000 and is cut to 16383; at 1 byte it keeps 32000.
    const int chars = utf8 ? kMaxShortLength / 2 : kMaxShortLength;
    // Two bytes are set aside for the count of a varying type. A width of zero or less counts as
    // one, which avoids a division by zero.
    const long room = (kMaxDescribedLength - 2) / (bytesPerChar > 0 ? bytesPerChar : 1);
    return static_cast<int>(std::min<long>(chars, room));
}

Oid paramType(const IIAPI_DESCRIPTOR &d)
{
    // A listed length must match exactly, so an INT of a length not in the table finds nothing and
    // gives 0, as character types do.
    for (const auto &p : kParamTypes)
        if (p.ingres == d.ds_dataType && (p.length == 0 || p.length == d.ds_length))
            return p.pg;
    return 0;
}

// Only precision and scale change. A column mapped as WideDecimal keeps its length of 1004, more
// than any packed form of up to 38 digits, so isDecimalText still recognizes it.
void boundedDecimal(int whole, int scale, ColumnType *out)
{
    // 38 digits: what ODBC's numeric structure holds, so that an
    // application can read any described column into one.
    constexpr int kMostDigits = kWideDecimalPrecision;
    if (scale < 0 || scale > kMostDigits || whole < 0)
        return;
    out->scale = static_cast<int16_t>(scale);
    // 5 whole digits and scale 2 give 7; 30 and 10 are cut from 40 to 38; 0 and 0 are raised to 1.
    // The check above keeps the lower bound from passing the upper one, which std::clamp requires.
    out->precision = static_cast<int16_t>(std::clamp(whole + scale, std::max(scale, 1), kMostDigits));
}

// *out is reset even when the result is false; *reason is written only then.
bool mapColumn(Oid type, int typmod, const ColumnOrigin &origin, const TypeSettings &s,
               ColumnType *out, std::string *reason)
{
    *out = ColumnType{};
    // Only a table column known to be NOT NULL is described as not nullable; a computed value may
    // be null.
    out->nullable = !(origin.tableColumn && origin.notNull);

    // Domains go before the OID tables, which would otherwise describe the column by its base type
    // and lose the Ingres type.
    if (!origin.domain.empty()) {
        for (const auto &d : kDomains) {
            if (origin.domain == d.name) {
                if (isLong(d.ingres)) {
                    setLong(out, d.ingres, d.encoding, s);
                } else {
                    out->type = d.ingres;
                    out->encoding = d.encoding;
                    // Of the domains that are not long, ingresdate takes 12 bytes and integer1
                    // takes one.
                    out->length = d.ingres == IIAPI_DTE_TYPE ? kIngresDateLength : 1;
                }
                return true;
            }
        }
        for (const auto &d : kSizedDomains) {
            if (origin.domain.compare(0, d.prefix.size(), d.prefix) == 0) {
                // atoi gives 0 when no digits follow the prefix, and the check below then rejects
                // the name.
                int n = std::atoi(origin.domain.c_str() + d.prefix.size());
                int bytes = n * d.unit + d.extra;
                // A size that does not fit falls through to the base type: nvarchar_32766 needs
                // 65534 bytes and fits, nvarchar_32767 needs 65536 and does not.
                if (n > 0 && bytes <= 65535) {
                    out->type = d.ingres;
                    out->encoding = d.encoding;
                    out->length = static_cast<uint16_t>(bytes);
                    return true;
                }
            }
        }
        // Any other domain of ii_compat is described by its base type.
    }

    for (const auto &f : kFixedTypes) {
        if (f.pg == type) {
            out->type = f.ingres;
            out->length = f.length;
            out->encoding = f.encoding;
            // The modifier of these types is the number of fractional digits: timestamp(3) gives
            // 3, and a negative modifier means the full 6.
            if (f.encoding == Encoding::Timestamp || f.encoding == Encoding::TimestampTz ||
                f.encoding == Encoding::Time || f.encoding == Encoding::TimeTz)
                out->precision = static_cast<int16_t>(typmod >= 0 ? typmod : 6);
            return true;
        }
    }

    switch (type) {
    case oid::Numeric:
        // The modifier holds precision and scale plus 4. For numeric(10,2) it is 655366: less 4,
        // the high half is 10 and the low bits are 2, and the packed length is 10 / 2 + 1 = 6.
        if (typmod >= 4) {
            int precision = ((typmod - 4) >> 16) & 0xFFFF;
            int scale = (typmod - 4) & 0x7FF;
            // The scale is an 11-bit signed number: 0x7FE is 2046, and less 2048 it is -2.
            if (scale & 0x400)
                scale -= 0x800;
            // A negative scale, or one above the precision, has no packed form here and goes on to
            // the text form below.
            if (scale >= 0 && scale <= precision) {
                out->type = IIAPI_DEC_TYPE;
                out->precision = static_cast<int16_t>(precision);
                out->scale = static_cast<int16_t>(scale);
                out->length = decimalLength(precision);
                out->encoding = Encoding::Decimal;
                return true;
            }
        }
        out->type = IIAPI_DEC_TYPE;
        out->precision = kWideDecimalPrecision;
        out->scale = kWideDecimalScale;
        // The 2 extra bytes hold the count. At 1004 the length exceeds the 20 bytes of a packed
        // DEC(38), which is what marks the text form.
        out->length = kWideDecimalChars + 2;
        out->encoding = Encoding::WideDecimal;
        return true;
    case oid::Bpchar:
        // The modifier is the declared length plus 4, so char(10) arrives as 14.
        if (typmod >= 4) {
            if (const uint16_t bytes = shortCharLength(typmod - 4, 0, s)) {
                out->type = IIAPI_CHA_TYPE;
                out->length = bytes;
                out->encoding = Encoding::Chars;
                return true;
            }
            setLong(out, IIAPI_LVCH_TYPE, Encoding::LongChars, s);
            return true;
        }
        if (isLongText(origin)) {
            setLong(out, IIAPI_LVCH_TYPE, Encoding::LongChars, s);
        } else {
            out->type = IIAPI_CHA_TYPE;
            // A fixed-length CHA has no count in front, so unlike the varying types below it adds
            // no 2 bytes.
            out->length = static_cast<uint16_t>(s.defaultLength);
            out->encoding = Encoding::Chars;
        }
        return true;
    case oid::Varchar:
    case oid::Text:
        if (typmod >= 4) {
            if (const uint16_t bytes = shortCharLength(typmod - 4, 2, s)) {
                out->type = IIAPI_VCH_TYPE;
                out->length = bytes;
                out->encoding = Encoding::VarChars;
                return true;
            }
            // A declared length above the short limit ends here: varchar(20000) is long when
            // maxChars is 16000.
            setLong(out, IIAPI_LVCH_TYPE, Encoding::LongChars, s);
            return true;
        }
        if (isLongText(origin)) {
            setLong(out, IIAPI_LVCH_TYPE, Encoding::LongChars, s);
        } else {
            out->type = IIAPI_VCH_TYPE;
            out->length = static_cast<uint16_t>(s.defaultLength + 2);
            out->encoding = Encoding::VarChars;
        }
        return true;
    case oid::Name:
        out->type = IIAPI_VCH_TYPE;
        // A name is stored in 64 bytes whatever the settings; 2 more hold the count.
        out->length = 64 + 2;
        out->encoding = Encoding::VarChars;
        return true;
    case oid::Bytea:
        // Bytes without a length are long wherever text is: a computed
        // value (a || b, substr, a cast, a parameter's echo) is as long as
        // it likes.
        if (isLongText(origin)) {
            setLong(out, IIAPI_LBYTE_TYPE, Encoding::LongBytes, s);
        } else {
            out->type = IIAPI_VBYTE_TYPE;
            out->length = static_cast<uint16_t>(s.defaultLength + 2);
            out->encoding = Encoding::VarBytes;
        }
        return true;
    case oid::Interval: {
        int range = typmod < 0 ? 0 : (typmod >> 16) & 0x7FFF;
        // Only the year and month bits may be set for the month form. An interval without a range,
        // or with any other field, needs days and microseconds.
        if (range != 0 && (range & ~6) == 0) {
            out->type = IIAPI_INTYM_TYPE;
            out->length = kIntervalYMLength;
            out->encoding = Encoding::IntervalYM;
        } else {
            out->type = IIAPI_INTDS_TYPE;
            out->length = kIntervalDSLength;
            out->encoding = Encoding::IntervalDS;
            // 0xFFFF in the low half means that no precision was declared, which like a negative
            // modifier gives 6; interval(3) gives 3.
            out->precision = static_cast<int16_t>(typmod >= 0 && (typmod & 0xFFFF) != 0xFFFF
                                                      ? (typmod & 0xFFFF) : 6);
        }
        return true;
    }
    case oid::Uuid:
        out->type = IIAPI_VCH_TYPE;
        out->length = static_cast<uint16_t>(s.defaultLength + 2);
        out->encoding = Encoding::Uuid;
        return true;
    case oid::Jsonb:
    case oid::Json:
    case oid::Xml:
        // Documents have no length: long text like text's own.
        if (isLongText(origin)) {
            // Jsonb keeps its own encoding even as a long value, because its version byte must
            // still be dropped. Readers therefore need the type as well as the encoding to know
            // that segments are used.
            setLong(out, IIAPI_LVCH_TYPE, type == oid::Jsonb ? Encoding::Jsonb : Encoding::TextOf, s);
        } else {
            out->type = IIAPI_VCH_TYPE;
            out->length = static_cast<uint16_t>(s.defaultLength + 2);
            out->encoding = type == oid::Jsonb ? Encoding::Jsonb : Encoding::TextOf;
        }
        return true;
    case oid::Unknown:
    case oid::Void:
        // These stay bounded even outside catalog statements, unlike text and documents.
        out->type = IIAPI_VCH_TYPE;
        out->length = static_cast<uint16_t>(s.defaultLength + 2);
        out->encoding = Encoding::TextOf;
        return true;
    default:
        break;
    }
    // Enum types are created by users and have no fixed OID, so they are recognized by their kind
    // once the switch has found nothing.
    if (origin.typeType == 'e') {
        out->type = IIAPI_VCH_TYPE;
        out->length = static_cast<uint16_t>(s.defaultLength + 2);
        out->encoding = Encoding::TextOf;
        return true;
    }
    *reason = origin.typeName.empty() ? "type " + std::to_string(type) : "type " + origin.typeName;
    // The reason names the type when its name is known, and otherwise gives the number, as in
    // "type 600".
    return false;
}

}  // namespace iiapi
