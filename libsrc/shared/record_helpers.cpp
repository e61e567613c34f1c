// Release and copy routines of the records shared with the database layer.

#include "shared/record_helpers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

void FreeString(char *&text)
{
    std::free(text);
    text = nullptr;
}

}  // namespace

void ParsedSqlFree(ParsedSql *parsed)
{
    FreeString(parsed->givenText);
    FreeString(parsed->translatedText);
}

ParsedSql *ParsedSqlClear(ParsedSql *parsed)
{
    ParsedSqlFree(parsed);
    return parsed;
}

ConnectInfo *ConnectInfoFree(ConnectInfo *info)
{
    for (char **field : {&info->server, &info->client, &info->serverType, &info->database,
                         &info->dataSource, &info->options, &info->user, &info->password,
                         &info->further, &info->application})
        FreeString(*field);
    return info;
}

int32_t XidCopy(XID *dst, const XID *src)
{
    dst->formatID = src->formatID;
    dst->gtrid_length = src->gtrid_length;
    dst->bqual_length = src->bqual_length;
    // The lengths come from outside the driver: a negative or oversized pair
    // must not make the copy run past the data array.
    const long gtrid = std::clamp<long>(src->gtrid_length, 0, kXidDataSize);
    const long bqual = std::clamp<long>(src->bqual_length, 0, kXidDataSize - gtrid);
    std::memcpy(dst->data, src->data, static_cast<size_t>(gtrid + bqual));
    return 1;
}

TwoWordRecord *TwoWordArrayAlloc(uint16_t count)
{
    return static_cast<TwoWordRecord *>(std::calloc(count > 0 ? count : 1, sizeof(TwoWordRecord)));
}
