// The rules of the session's time zone, against the server's own reading of
// the same zones at the same instants: zones of the database before, within
// and past their transitions (the rule that follows them), in both
// hemispheres, zones of old with a local mean time, and the POSIX forms that
// SET TIME ZONE with an offset leaves.
#include "openapi_support.h"
#include "zone.h"

#include <libpq-fe.h>

#include <memory>
#include <string>

namespace {

struct PgDeleter {
    void operator()(PGconn *c) const { PQfinish(c); }
};

TEST(OpenApiZone, OffsetsAreTheServers)
{
    std::unique_ptr<PGconn, PgDeleter> pg(PQconnectdb(("dbname=" + iitest::testDatabase()).c_str()));
    ASSERT_EQ(PQstatus(pg.get()), CONNECTION_OK) << PQerrorMessage(pg.get());
    // What the application sets, as the server reports it afterwards.
    static const char *const kZones[] = {
        "'UTC'", "'Europe/Berlin'", "'America/Los_Angeles'", "'Australia/Sydney'", "'Asia/Tokyo'",
        "'America/St_Johns'", "'Pacific/Chatham'", "'Asia/Kolkata'", "-5", "INTERVAL '+05:30' HOUR TO MINUTE",
        "'UTC+3'", "'EST5EDT'", "'<+0330>-3:30'", "'CET-1CEST,M3.5.0,M10.5.0/3'",
    };
    static const char *const kInstants[] = {
        "1850-06-01 00:00:00+00", "1900-01-01 00:00:00+00", "1970-01-01 00:00:00+00", "2024-01-15 12:00:00+00",
        "2024-03-31 00:59:59+00", "2024-03-31 01:00:00+00", "2024-07-01 12:00:00+00", "2024-10-27 00:59:59+00",
        "2024-10-27 01:00:00+00", "2037-12-31 12:00:00+00", "2040-01-15 00:00:00+00", "2040-07-15 00:00:00+00",
        "2100-04-15 00:00:00+00", "2100-11-15 00:00:00+00",
    };
    for (const char *zone : kZones) {
        SCOPED_TRACE(zone);
        PGresult *set = PQexec(pg.get(), (std::string("SET TIME ZONE ") + zone).c_str());
        ASSERT_EQ(PQresultStatus(set), PGRES_COMMAND_OK) << PQerrorMessage(pg.get());
        PQclear(set);
        const char *name = PQparameterStatus(pg.get(), "TimeZone");
        ASSERT_NE(name, nullptr);
        const auto rules = iiapi::ZoneRules::load(name);
        ASSERT_NE(rules, nullptr) << name;
        for (const char *instant : kInstants) {
            const std::string sql = std::string("SELECT EXTRACT(epoch FROM TIMESTAMPTZ '") + instant +
                                    "')::bigint, EXTRACT(timezone FROM TIMESTAMPTZ '" + instant + "')::integer";
            PGresult *r = PQexec(pg.get(), sql.c_str());
            ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(pg.get());
            const long long at = std::stoll(PQgetvalue(r, 0, 0));
            const int offset = std::stoi(PQgetvalue(r, 0, 1));
            PQclear(r);
            EXPECT_EQ(rules->offsetAt(at), offset) << name << " at " << instant;
        }
    }
    EXPECT_EQ(iiapi::ZoneRules::load("No/Such_Zone"), nullptr);
    EXPECT_EQ(iiapi::ZoneRules::load("../../etc/passwd"), nullptr);
    EXPECT_TRUE(iiapi::ZoneRules::load("Etc/UTC")->alwaysUtc());
    EXPECT_FALSE(iiapi::ZoneRules::load("Europe/London")->alwaysUtc());
}

}  // namespace
