// A PostgreSQL cluster of a test's own, for what must not happen to the
// private server that every other test shares: stopping it, starting it
// again, freezing its processes.  It is made in a temporary directory
// (initdb, trusting local and loopback logins, fsync off), listens on a free
// loopback port and its own socket directory, and holds one database with
// the compatibility schema (scripts/vnx-schema, as scripts/dbserver installs
// it) and the login role of the test's user with its schema.  Run as root, the
// server runs as the postgres system user, as scripts/dbserver does.  The
// cluster is stopped and removed with the object.
#pragma once

#include <string>

namespace vnxtest {

class ScratchCluster {
public:
    ScratchCluster();
    ~ScratchCluster();
    ScratchCluster(const ScratchCluster &) = delete;
    ScratchCluster &operator=(const ScratchCluster &) = delete;

    // Whether the cluster was made and runs; else why not.
    bool ok() const { return error_.empty(); }
    const std::string &error() const { return error_; }

    int port() const { return port_; }
    const std::string &database() const { return database_; }
    // An Ingres connect target of the database over TCP: "127.0.0.1:port::db".
    std::string Target() const;

    // Stops the server as a crash would (pg_ctl -m immediate: every session
    // is cut off at once), and starts it again; false when that fails.
    bool StopImmediately();
    // `options` are the server's own (postgres -c name=value ...), for
    // this run only.
    bool Start(const std::string &options = "");
    bool Restart() { return StopImmediately() && Start(); }

    // Runs SQL as the superuser through psql on the database (or another
    // one); the output (unaligned, tuples only, with the messages) without
    // its last line end, and *ok set to whether psql succeeded.
    std::string Psql(const std::string &sql, bool *ok = nullptr, const std::string &database = "") const;

    // The login role of the tests, owner of the database (with its schema
    // there): the one libpq logs in as by default (PGUSER, else the
    // system user's name), as on the shared server.
    const std::string &Role() const { return role_; }

    // The server's log so far.
    std::string Log() const;

private:
    // Runs a shell command as the cluster's owner; true when it succeeded.
    bool AsOwner(const std::string &command) const;

    std::string dir_, bin_, database_ = "scratch", role_, error_;
    int port_ = 0;
    bool root_ = false;
};

}  // namespace vnxtest
