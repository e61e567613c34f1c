// Row versions: the digests and tags that the RUZUVU table holds.
#include "scrs/scs_concurrency.h"

#include "odbc/dataset.h"
#include "odbc/dataset_ops.h"
#include "scrs/scs_object.h"
#include "util/md5.h"

#include <cstdio>
#include <unistd.h>
#include <random>
#include <vector>

namespace {

std::string Hex32(uint32_t value);

// Handles are small counters that every process hands out alike, so they
// alone cannot tell two processes' rows apart: the process id does among
// the processes alive together (a forked child included), and a value drawn
// once per process among processes that come to reuse an id or run on
// other hosts.
std::string ProcessTag()
{
    static const uint32_t drawn = std::random_device{}();
    return Hex32(static_cast<uint32_t>(getpid())) + Hex32(drawn);
}

std::string Hex32(uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

}  // namespace

void rvc_HexEncode(const unsigned char *bytes, uint32_t n, char *buffer, size_t size, uint32_t *length)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (!buffer || size == 0)
        return;
    const size_t k = std::min<size_t>(n, (size - 1) / 2);
    for (size_t i = 0; i < k; ++i) {
        buffer[2 * i] = kDigits[bytes[i] >> 4];
        buffer[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    buffer[2 * k] = '\0';
    if (length)
        *length = static_cast<uint32_t>(2 * k);
}

uint32_t rvc_RowHash(const Dataset *ds, uint32_t row, unsigned char digest[16])
{
    if (!ds || !digest || row >= ds->rowsInUse)
        return kScsGeneral;
    Md5Context context;
    md5_init(&context);
    for (uint16_t k = 0; k < ds->columnsInUse; ++k) {
        const Coldata &column = ds->columns[k];
        if (DatasetIsLongType(column.type))
            continue;
        const auto value = scs_p_CellValue(ds, row, k);
        const unsigned char mark = value ? 1 : 0;
        const uint32_t length = value ? static_cast<uint32_t>(value->size()) : 0;
        md5_update(&context, &mark, 1);
        md5_update(&context, &length, sizeof length);
        if (length)
            md5_update(&context, value->data(), length);
    }
    md5_final(digest, &context);
    return kScsOk;
}

std::string rvc_ConnectionTag(uint32_t connHandle) { return ProcessTag() + Hex32(connHandle); }

std::string rvc_StatementTag(uint32_t stmtHandle) { return Hex32(stmtHandle); }
