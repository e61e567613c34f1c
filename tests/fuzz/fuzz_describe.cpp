// Fuzz target of the cursor library's statement analysis and parameter
// describer.
//
// Each input is analysed as a statement; a SELECT is then taken apart
// (tables, select items, ORDER BY items) and edited (placeholders in the
// select list, the WHERE clause and the ORDER BY clause, reversed sort
// directions), each edit on a fresh analysis; and the input's markers are
// described.  Besides the sanitizers' checks (leaks of trees, texts, probes
// and list elements included), every try must keep these:
//   - every operation returns one of the analysis's codes (0, 15, 16, 68);
//   - an edit that succeeds leaves the placeholder in the statement's text,
//     and a clause spliced in there leaves the text around it as it was;
//   - a probe reads "SELECT ... FROM ... WHERE 1=0 " and parses again as a
//     SELECT: the statement's pieces cannot change its shape;
//   - the probes describe no more positions than the statement has markers
//     (with a marker string, exactly as many as it has characters).
#include "invariant.h"
#include "scrs/scs_describe.h"
#include "scrs/sql/da_array.h"
#include "scrs/sql/pt_node.h"
#include "scrs/sql/scr_analysis.h"
#include "scrs/sql/sql_parse.h"
#include "scrs/sql/sql_regen.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using fuzz::Require;

bool KnownCode(uint32_t rc) { return rc == 0 || rc == 15 || rc == 16 || rc == 68; }

int CountMarkers(PT_NODE *root)
{
    DA_ARRAY *markers = DA_Create(sizeof(PT_NODE *));
    int n = 0;
    if (markers && root) {
        PT_Walk(root, PT_CollectType, PT_PARAMETER, markers);
        n = static_cast<int>(markers->count);
    }
    DA_Destroy(&markers, nullptr);
    return n;
}

void Extract(const std::string &sql)
{
    SCR_INFO info;
    SCR_InfoInit(&info);
    const uint32_t rc = SCR_AnalyseSQL(&info, sql.c_str(), 0, 1);
    Require(KnownCode(rc), "analysis code out of range", sql);
    if (rc == 0 && info.kind == SCR_KIND_SELECT) {
        DA_ARRAY *tables = DA_Create(sizeof(TBLREF));
        Require(KnownCode(SCR_TablesGet(&info, tables, 1)), "tables code out of range", sql);
        DA_Destroy(&tables, SCR_TblRefFree);
        DA_ARRAY *items = DA_Create(sizeof(COLDESC));
        Require(KnownCode(SCR_SelectItemsGet(&info, items)), "select items code out of range", sql);
        DA_Destroy(&items, nullptr);
        DA_ARRAY *order = DA_Create(sizeof(ORDERDESC));
        const uint32_t orc = SCR_OrderByGet(&info, order);
        Require(KnownCode(orc), "ORDER BY code out of range", sql);
        if (orc == 0)
            Require(KnownCode(SCR_OrderByNumbersToNames(&info, order)), "numbers to names code out of range", sql);
        DA_Destroy(&order, nullptr);
    }
    SCR_InfoFree(&info);
}

void Edit(const std::string &sql, uint32_t (*edit)(SCR_INFO *), bool placesPlaceholder)
{
    SCR_INFO info;
    SCR_InfoInit(&info);
    if (SCR_AnalyseSQL(&info, sql.c_str(), 1, 0) == 0 && info.kind == SCR_KIND_SELECT) {
        const uint32_t rc = edit(&info);
        Require(KnownCode(rc), "edit code out of range", sql);
        if (rc == 0 && placesPlaceholder) {
            const std::string text = info.root->text;
            const size_t at = text.find(PT_PLACEHOLDER);
            Require(at != std::string::npos, "an edit left no placeholder", sql, text);
            std::string spliced;
            Require(PT_SplicePlaceholder(text, "k = ?", spliced), "the placeholder did not splice", sql, text);
            Require(spliced == text.substr(0, at) + "k = ?" + text.substr(at + PT_PLACEHOLDER.size()),
                    "splicing changed the text around the placeholder", sql, spliced);
        }
    }
    SCR_InfoFree(&info);
}

void Describe(const std::string &sql)
{
    SCS_PARAMDESC ctx;
    SCS_ParamDescInit(&ctx, "varchar(1)");
    const uint32_t rc = SCS_ParamDescAnalyse(&ctx, sql.c_str());
    Require(KnownCode(rc), "describer code out of range", sql);
    const int markers = CountMarkers(ctx.info.root);
    for (int32_t i = 0; i < ctx.probeCount; ++i) {
        const std::string_view probe = ctx.probes[i];
        Require(probe.starts_with("SELECT ") && probe.ends_with(" WHERE 1=0 "), "probe of another shape", sql, probe);
        // A marker of a subquery is probed through a LATERAL derived table,
        // which the server reads and the cursor library's grammar does not.
        if (probe.find(", LATERAL (") != std::string_view::npos)
            continue;
        SQL_PARSE_RESULT parsed{};
        const int prc = SQL_ParseStatement(ctx.probes[i], &parsed);
        Require(prc == 0 && parsed.root && parsed.root->type == PT_SELECT, "a probe does not parse as a SELECT", sql,
                probe);
        SQL_ParseResultFree(&parsed);
    }
    if (ctx.markers)
        Require(ctx.described == std::strlen(ctx.markers), "marker string and described count differ", sql);
    else
        Require(ctx.described <= static_cast<uint32_t>(markers), "more positions described than markers", sql);
    SCS_ParamDescFree(&ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string sql(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    Extract(sql);
    Edit(sql, SCR_SelectListPlaceholder, true);
    Edit(sql, SCR_WherePlaceholder, true);
    Edit(sql, SCR_OrderByPlaceholder, true);
    Edit(sql, SCR_OrderByReverse, false);
    Describe(sql);
    return 0;
}
