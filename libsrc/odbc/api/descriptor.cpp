// Entry points of descriptors.
#include "odbc/api/export.h"

using namespace api;

VNX_EXPORT SQLRETURN SQL_API SQLGetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                             SQLSMALLINT FieldIdentifier, SQLPOINTER Value,
                                             SQLINTEGER BufferLength, SQLINTEGER *StringLength)
{
    // Value is passed on unread because its type depends on FieldIdentifier. RecNumber is not
    // checked here either.
    GetDescFieldArgs a{RecNumber, FieldIdentifier, Value, BufferLength, StringLength, kFormNarrow};
    return CallODBC(kCallGetDescField, DescriptorHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC hdesc, SQLSMALLINT iRecord,
                                              SQLSMALLINT iField, SQLPOINTER rgbValue,
                                              SQLINTEGER cbValueMax, SQLINTEGER *pcbValue)
{
    // Same record as the narrow call; the call constant and the form flag must both be the wide
    // ones, since each is passed separately.
    GetDescFieldArgs a{iRecord, iField, rgbValue, cbValueMax, pcbValue, kFormWide};
    return CallODBC(kCallGetDescFieldW, hdesc, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLSetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                             SQLSMALLINT FieldIdentifier, SQLPOINTER Value,
                                             SQLINTEGER BufferLength)
{
    // For some fields Value is an integer stored in the pointer and for others an address, so this
    // layer neither reads nor copies it.
    SetDescFieldArgs a{RecNumber, FieldIdentifier, Value, BufferLength, kFormNarrow};
    return CallODBC(kCallSetDescField, DescriptorHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                              SQLSMALLINT FieldIdentifier, SQLPOINTER Value,
                                              SQLINTEGER BufferLength)
{
    // The value is not converted to UTF-8 at this point, because only the field identifier tells
    // whether it is text at all. kFormWide lets the implementation treat a text field as UTF-16.
    SetDescFieldArgs a{RecNumber, FieldIdentifier, Value, BufferLength, kFormWide};
    return CallODBC(kCallSetDescFieldW, DescriptorHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLGetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                           SQLCHAR *Name, SQLSMALLINT BufferLength,
                                           SQLSMALLINT *StringLength, SQLSMALLINT *Type,
                                           SQLSMALLINT *SubType, SQLLEN *Length,
                                           SQLSMALLINT *Precision, SQLSMALLINT *Scale,
                                           SQLSMALLINT *Nullable)
{
    // Eight of the arguments are output pointers, and they are forwarded without a null test.
    // Type, SubType, Precision, Scale and Nullable share one pointer type, so the compiler would
    // not notice two of them in the wrong order.
    GetDescRecArgs a{RecNumber, Name,   BufferLength, StringLength, Type,       SubType,
                     Length,    Precision, Scale,      Nullable,     kFormNarrow};
    return CallODBC(kCallGetDescRec, DescriptorHandle, a);
}

// The name is converted by the implementation, which the form flag tells
// that the buffer holds UTF-16.
VNX_EXPORT SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC hdesc, SQLSMALLINT iRecord,
                                            SQLWCHAR *szName, SQLSMALLINT cbNameMax,
                                            SQLSMALLINT *pcbName, SQLSMALLINT *pfType,
                                            SQLSMALLINT *pfSubType, SQLLEN *pLength,
                                            SQLSMALLINT *pPrecision, SQLSMALLINT *pScale,
                                            SQLSMALLINT *pNullable)
{
    // WideOutBuffer changes just the pointer type, no data. The name goes directly into the
    // caller's buffer, and cbNameMax is passed on as given.
    GetDescRecArgs a{iRecord, WideOutBuffer(szName), cbNameMax, pcbName,
                     pfType,  pfSubType, pLength, pPrecision, pScale, pNullable, kFormWide};
    return CallODBC(kCallGetDescRecW, hdesc, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLSetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                           SQLSMALLINT Type, SQLSMALLINT SubType, SQLLEN Length,
                                           SQLSMALLINT Precision, SQLSMALLINT Scale,
                                           SQLPOINTER Data, SQLLEN *StringLength,
                                           SQLLEN *Indicator)
{
    // There is no form flag and no wide twin, as the call has no text argument. Data, StringLength
    // and Indicator are stored in the record as addresses; nothing is read through them here.
    SetDescRecArgs a{RecNumber, Type, SubType, Length, Precision, Scale, Data, StringLength,
                     Indicator};
    return CallODBC(kCallSetDescRec, DescriptorHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLCopyDesc(SQLHDESC SourceDescHandle, SQLHDESC TargetDescHandle)
{
    // The call is dispatched on the source handle, and the target travels inside the record as an
    // ordinary argument. Swapping the two would compile if both have the same handle type, and
    // would copy in the wrong direction.
    CopyDescArgs a{TargetDescHandle};
    return CallODBC(kCallCopyDesc, SourceDescHandle, a);
}
