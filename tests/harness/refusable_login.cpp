/*
 * Makes a login role through a superuser session and switches its connection limit between 0 and
 * -1, which means no limit. When a step of the constructor fails, ok_ stays false and name_ stays
 * the server role's, so Refuse() returns false without sending anything. The session stays open as
 * long as the object, because Refuse() and the destructor work through it.
 */
#include "harness/refusable_login.h"

#include "harness/odbc_config.h"
#include "harness/server_env.h"

#include <libpq-fe.h>

#include <cstdlib>

namespace vnxtest {

RefusableLogin::RefusableLogin(std::string_view purpose)
{
    // The connection string below names no host, so PGHOST has to be in the environment before
    // PQconnectdb.
    ApplyServerEnvironment();
    const char *user = std::getenv("PGUSER");
    if (!user || !*user)
        user = std::getenv("USER");
    const std::string role = user ? user : "";
    name_ = role;
    if (role.empty())
        return;
    const std::string info = "dbname='" + OdbcConfig::testDatabase() +
                             "' user=postgres options='-c client_min_messages=warning'";
    admin_ = PQconnectdb(info.c_str());
    if (PQstatus(admin_) != CONNECTION_OK)
        return;
    const std::string name = role + "_refusable_" + std::string(purpose);
    // The names go in as literals to format(), which quotes them.
    const auto literal = [this](const std::string &text) {
        char *quoted = PQescapeLiteral(admin_, text.c_str(), text.size());
        std::string out = quoted ? quoted : "''";
        PQfreemem(quoted);
        return out;
    };
    const std::string r = literal(role), n = literal(name), pw = literal(ServerPassword());
    // A role left by an earlier run is kept, but its password, limit and grants are set again, so
    // a leftover limit of 0 is lifted. The block is one statement: if any part fails, none of it
    // stays.
    ok_ = Exec("do $$ begin if not exists (select 1 from pg_roles where rolname = " + n +
               ") then execute format('create role %I login', " + n + "); end if; "
               "execute format('alter role %I password %L connection limit -1', " + n + ", " + pw + "); "
               "execute format('grant %I to %I', " + r + ", " + n + "); "
               "execute format('alter role %I set role = %L', " + n + ", " + r + "); "
               "execute format('grant pg_signal_backend to %I', " + r + "); end $$");
    if (ok_)
        name_ = name;
}

RefusableLogin::~RefusableLogin()
{
    if (refused_)
        Refuse(false);
    // admin_ is still null when no role name was found; PQfinish accepts that.
    PQfinish(admin_);
}

bool RefusableLogin::Refuse(bool refuse)
{
    if (!ok_)
        return false;
    char *quoted = PQescapeIdentifier(admin_, name_.c_str(), name_.size());
    if (!quoted)
        return false;
    const std::string sql = std::string("alter role ") + quoted + " connection limit " + (refuse ? "0" : "-1");
    PQfreemem(quoted);
    const bool done = Exec(sql);
    // Only a statement that succeeded changes refused_, so the destructor lifts just a limit that
    // was really set.
    if (done)
        refused_ = refuse;
    return done;
}

bool RefusableLogin::Exec(const std::string &sql)
{
    PGresult *r = PQexec(admin_, sql.c_str());
    const bool done = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    return done;
}

}  // namespace vnxtest
