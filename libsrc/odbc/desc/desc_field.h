// Descriptor fields: the table of fields, the reader and the writer.
//
// `kDescFields` lists every field the driver serves: its output form, and
// for each kind of descriptor whether a read is served (else S1091) and
// whether a write is accepted.  The reader (SQLGetDescField) and the writer
// (SQLSetDescField) walk this one table for those decisions and compute the
// values themselves.  For a user descriptor both work on its own header and
// records.  For a statement's implicit descriptors the reader answers from
// the statement's live state first (the IRD from the result descriptions,
// the overrides of the database layer and the type information; the IPD
// from the parameter descriptions; the ARD from the bound columns; the APD
// from the parameter bindings), the records being the fallback, and the
// writer changes that state along with the records: setting a data pointer
// binds, changing any other type or size field of a record unbinds it.
//
// The same reader and writer serve SQLCopyDesc, SQLGetDescRec and
// SQLSetDescRec (desc_copy.h), the statement attributes that are descriptor
// fields (stmt_attr.h) and the column attributes (colattr.h).  They run
// under the connection's lock.
#pragma once

#include "odbc/common/call_args.h"
#include "odbc/desc/desc.h"

#include <sql.h>

#include <array>
#include <cstdint>

// The driver's own record fields: a key column of its table (1053) and an
// expression (1055); the database layer delivers both as overrides, and
// 1055 is not itself a readable field.
inline constexpr int16_t kDescKeyColumn = 1053;
inline constexpr int16_t kDescExpression = 1055;

// How a field's value is written to the caller.
enum class DescForm : uint8_t {
    Small,    // 16 bits, length 2
    Integer,  // 32 bits, length 4
    Length,   // 64 bits (SQLLEN and SQLULEN fields), length 8
    Pointer,  // 64 bits, length 8; refused for a buffer length of 0 to 7
    Text,     // internal text, converted by the character form
};

// Kind bits of the table: the descriptor kind for reads, the role in which
// a descriptor is written for writes (a user descriptor writes as the ARD
// of a statement that uses it as such, else as an APD).
inline constexpr uint8_t kOnIrd = 1u << static_cast<int>(DescKind::Ird);
inline constexpr uint8_t kOnIpd = 1u << static_cast<int>(DescKind::Ipd);
inline constexpr uint8_t kOnArd = 1u << static_cast<int>(DescKind::Ard);
inline constexpr uint8_t kOnApd = 1u << static_cast<int>(DescKind::Apd);
inline constexpr uint8_t kOnUser = 1u << static_cast<int>(DescKind::User);
inline constexpr uint8_t kOnAll = kOnIrd | kOnIpd | kOnArd | kOnApd | kOnUser;
inline constexpr uint8_t kOnApp = kOnArd | kOnApd | kOnUser;

enum class DescWrite : uint8_t {
    Roles,      // accepted in the roles of `writeOn`, S1091 in the others
    ReadOnly,   // S1091 on every descriptor, before any other check
    Unhandled,  // IM001 after the record checks
};

struct DescFieldInfo {
    int16_t id;
    const char *name;
    bool header;      // a header field (no record number)
    DescForm form;
    uint8_t readOn;   // kinds whose read is served
    DescWrite write;
    uint8_t writeOn;  // roles whose write is accepted (DescWrite::Roles)
    bool unbinds;     // a write first unbinds the record's column or parameter
};

inline constexpr uint8_t kOnAllButIrd = kOnIpd | kOnArd | kOnApd;

inline constexpr std::array<DescFieldInfo, 42> kDescFields{{
    // Header fields.
    {SQL_DESC_ARRAY_SIZE, "SQL_DESC_ARRAY_SIZE", true, DescForm::Length, kOnApp, DescWrite::Roles,
     kOnArd | kOnApd, false},
    {SQL_DESC_ARRAY_STATUS_PTR, "SQL_DESC_ARRAY_STATUS_PTR", true, DescForm::Pointer, kOnAll,
     DescWrite::Roles, kOnIrd | kOnIpd | kOnArd | kOnApd, false},
    {SQL_DESC_BIND_OFFSET_PTR, "SQL_DESC_BIND_OFFSET_PTR", true, DescForm::Pointer, kOnApp,
     DescWrite::Roles, kOnArd | kOnApd, false},
    {SQL_DESC_BIND_TYPE, "SQL_DESC_BIND_TYPE", true, DescForm::Integer, kOnApp, DescWrite::Roles,
     kOnArd | kOnApd, false},
    {SQL_DESC_ROWS_PROCESSED_PTR, "SQL_DESC_ROWS_PROCESSED_PTR", true, DescForm::Pointer,
     kOnIrd | kOnIpd, DescWrite::Roles, kOnIrd | kOnIpd, false},
    {SQL_DESC_COUNT, "SQL_DESC_COUNT", true, DescForm::Small, kOnAll, DescWrite::Roles,
     kOnAllButIrd, false},
    {SQL_DESC_ALLOC_TYPE, "SQL_DESC_ALLOC_TYPE", true, DescForm::Small, kOnAll,
     DescWrite::ReadOnly, 0, false},
    // Record fields that every descriptor has.
    {SQL_DESC_CONCISE_TYPE, "SQL_DESC_CONCISE_TYPE", false, DescForm::Small, kOnAll,
     DescWrite::Roles, kOnAllButIrd, true},
    {SQL_DESC_TYPE, "SQL_DESC_TYPE", false, DescForm::Small, kOnAll, DescWrite::Roles,
     kOnAllButIrd, true},
    {SQL_DESC_DATETIME_INTERVAL_CODE, "SQL_DESC_DATETIME_INTERVAL_CODE", false, DescForm::Small,
     kOnAll, DescWrite::Roles, kOnAllButIrd, true},
    {SQL_DESC_DATETIME_INTERVAL_PRECISION, "SQL_DESC_DATETIME_INTERVAL_PRECISION", false,
     DescForm::Integer, kOnAll, DescWrite::Roles, kOnAllButIrd, true},
    {SQL_DESC_LENGTH, "SQL_DESC_LENGTH", false, DescForm::Length, kOnAll, DescWrite::Roles,
     kOnAllButIrd, true},
    {SQL_DESC_OCTET_LENGTH, "SQL_DESC_OCTET_LENGTH", false, DescForm::Length, kOnAll,
     DescWrite::Roles, kOnAllButIrd, true},
    {SQL_DESC_PRECISION, "SQL_DESC_PRECISION", false, DescForm::Small, kOnAll, DescWrite::Roles,
     kOnAllButIrd, true},
    {SQL_DESC_SCALE, "SQL_DESC_SCALE", false, DescForm::Small, kOnAll, DescWrite::Roles,
     kOnAllButIrd, true},
    {SQL_DESC_NUM_PREC_RADIX, "SQL_DESC_NUM_PREC_RADIX", false, DescForm::Integer, kOnAll,
     DescWrite::Roles, kOnAllButIrd, true},
    // Implementation fields.
    {SQL_DESC_NULLABLE, "SQL_DESC_NULLABLE", false, DescForm::Small, kOnIrd | kOnIpd,
     DescWrite::ReadOnly, 0, false},
    {SQL_DESC_UNSIGNED, "SQL_DESC_UNSIGNED", false, DescForm::Small, kOnIrd | kOnIpd,
     DescWrite::ReadOnly, 0, false},
    {SQL_DESC_FIXED_PREC_SCALE, "SQL_DESC_FIXED_PREC_SCALE", false, DescForm::Small,
     kOnIrd | kOnIpd, DescWrite::ReadOnly, 0, false},
    {SQL_DESC_CASE_SENSITIVE, "SQL_DESC_CASE_SENSITIVE", false, DescForm::Integer,
     kOnIrd | kOnIpd, DescWrite::ReadOnly, 0, false},
    {SQL_DESC_TYPE_NAME, "SQL_DESC_TYPE_NAME", false, DescForm::Text, kOnIrd | kOnIpd,
     DescWrite::ReadOnly, 0, false},
    {SQL_DESC_LOCAL_TYPE_NAME, "SQL_DESC_LOCAL_TYPE_NAME", false, DescForm::Text,
     kOnIrd | kOnIpd, DescWrite::ReadOnly, 0, false},
    {SQL_DESC_NAME, "SQL_DESC_NAME", false, DescForm::Text, kOnIrd | kOnIpd, DescWrite::Roles,
     kOnIpd, true},
    {SQL_DESC_UNNAMED, "SQL_DESC_UNNAMED", false, DescForm::Small, kOnIrd | kOnIpd,
     DescWrite::Roles, kOnIpd, true},
    {SQL_DESC_PARAMETER_TYPE, "SQL_DESC_PARAMETER_TYPE", false, DescForm::Small, kOnIpd,
     DescWrite::Roles, kOnIpd, true},
    // Result column fields.
    {SQL_DESC_SEARCHABLE, "SQL_DESC_SEARCHABLE", false, DescForm::Small, kOnIrd,
     DescWrite::ReadOnly, 0, false},
    {SQL_DESC_UPDATABLE, "SQL_DESC_UPDATABLE", false, DescForm::Small, kOnIrd,
     DescWrite::ReadOnly, 0, false},
    {SQL_DESC_AUTO_UNIQUE_VALUE, "SQL_DESC_AUTO_UNIQUE_VALUE", false, DescForm::Integer, kOnIrd,
     DescWrite::ReadOnly, 0, false},
    {SQL_DESC_ROWVER, "SQL_DESC_ROWVER", false, DescForm::Small, kOnIrd, DescWrite::Unhandled, 0,
     false},
    {kDescKeyColumn, "key column", false, DescForm::Small, kOnIrd, DescWrite::Unhandled, 0,
     false},
    {SQL_DESC_DISPLAY_SIZE, "SQL_DESC_DISPLAY_SIZE", false, DescForm::Length, kOnIrd,
     DescWrite::ReadOnly, 0, false},
    {SQL_DESC_LITERAL_PREFIX, "SQL_DESC_LITERAL_PREFIX", false, DescForm::Text, kOnIrd,
     DescWrite::ReadOnly, 0, false},
    {SQL_DESC_LITERAL_SUFFIX, "SQL_DESC_LITERAL_SUFFIX", false, DescForm::Text, kOnIrd,
     DescWrite::ReadOnly, 0, false},
    {SQL_DESC_LABEL, "SQL_DESC_LABEL", false, DescForm::Text, kOnIrd, DescWrite::ReadOnly, 0,
     false},
    {SQL_DESC_BASE_COLUMN_NAME, "SQL_DESC_BASE_COLUMN_NAME", false, DescForm::Text, kOnIrd,
     DescWrite::ReadOnly, 0, false},
    {SQL_DESC_TABLE_NAME, "SQL_DESC_TABLE_NAME", false, DescForm::Text, kOnIrd,
     DescWrite::ReadOnly, 0, false},
    {SQL_DESC_BASE_TABLE_NAME, "SQL_DESC_BASE_TABLE_NAME", false, DescForm::Text, kOnIrd,
     DescWrite::ReadOnly, 0, false},
    {SQL_DESC_SCHEMA_NAME, "SQL_DESC_SCHEMA_NAME", false, DescForm::Text, kOnIrd,
     DescWrite::ReadOnly, 0, false},
    {SQL_DESC_CATALOG_NAME, "SQL_DESC_CATALOG_NAME", false, DescForm::Text, kOnIrd,
     DescWrite::ReadOnly, 0, false},
    // Application buffer fields.
    {SQL_DESC_DATA_PTR, "SQL_DESC_DATA_PTR", false, DescForm::Pointer, kOnApp, DescWrite::Roles,
     kOnAllButIrd, false},
    {SQL_DESC_INDICATOR_PTR, "SQL_DESC_INDICATOR_PTR", false, DescForm::Pointer, kOnApp,
     DescWrite::Roles, kOnArd | kOnApd, false},
    {SQL_DESC_OCTET_LENGTH_PTR, "SQL_DESC_OCTET_LENGTH_PTR", false, DescForm::Pointer, kOnApp,
     DescWrite::Roles, kOnArd | kOnApd, false},
}};

// The table's record of a field, or nullptr for a field the driver does
// not serve (IM001).
constexpr const DescFieldInfo *DescFieldFind(int32_t id)
{
    for (const DescFieldInfo &f : kDescFields)
        if (f.id == id)
            return &f;
    return nullptr;
}

// --- the reader ----------------------------------------------------------

// Reads field `field` of record `rec` into `value` (written only when given)
// with `bufferLength` (text: bytes; pointers: 0 to 7 refused); *lengthOut
// (when given) receives the length.  SQL_SUCCESS, SQL_SUCCESS_WITH_INFO
// (text cut, 01004), SQL_NO_DATA (record past the count, no diagnostic) or
// SQL_ERROR with the code on the descriptor.  `form` is 'W' for UTF-16 text
// at the caller's side, 'A' for text as the driver keeps it.
SQLRETURN DescFieldGet(Desc *desc, int16_t rec, int16_t field, void *value, int64_t bufferLength,
                       int64_t *lengthOut, char form);
SQLRETURN GetDescFieldImpl(Desc *desc, GetDescFieldArgs &a);

// --- the writer ----------------------------------------------------------

// Writes field `field` of record `rec`: `value` carries pointers as they are
// and integers in its low bits; `length` is the text length of
// SQL_DESC_NAME (bytes, or SQL_NTS).  A user descriptor is written as seen
// from every statement of its connection that uses it (as ARD, then as
// APD), or alone when none does.  SQL_SUCCESS or SQL_ERROR (or a warning of
// a statement option) with the code on the descriptor, or on the statement
// when a binding or a size was refused.
SQLRETURN DescFieldSet(Desc *desc, int16_t rec, int16_t field, SQLPOINTER value, int32_t length,
                       char form);
// The write as seen from one statement (or none): `application` and `row`
// give the role (ARD, APD, IRD or IPD).
SQLRETURN DescFieldSetOne(Stmt *stmt, bool application, bool row, bool withStmt, Desc *desc,
                          int16_t rec, int16_t field, SQLPOINTER value, int32_t length,
                          char form);
SQLRETURN SetDescFieldImpl(Desc *desc, SetDescFieldArgs &a);

// The type fields of a record that a binding of C type cType sets, with
// their defaults (SQL_DESC_TYPE, SQL_DESC_DATETIME_INTERVAL_CODE, the
// precisions of date-time and interval structures), as SQLSetDescField of
// SQL_DESC_CONCISE_TYPE would set them.
void DescRecordBindType(DescRecord &rec, int16_t cType);
