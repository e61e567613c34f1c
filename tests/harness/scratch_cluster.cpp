/*
 * Builds a throwaway PostgreSQL cluster by running the server's own programs through the shell.
 * The constructor depends on its order: programs, directory, port, initdb, configuration, start,
 * then role, database and schema. A failing step leaves its reason in error_, which is what ok()
 * looks at. AsOwner() and Psql() both switch to the postgres system user when the process is root,
 * so root_ is set before either is called. The destructor stops the server before it deletes the
 * files.
 */
#include "harness/scratch_cluster.h"

#include "harness/files.h"
#include "harness/server_env.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace vnxtest {

namespace {

// Makes one shell word of the text. A quote inside closes the string, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string &s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The directory of the server's programs, as scripts/dbserver finds it:
// VNX_PGBIN, the newest Debian cluster version, pg_config's.
std::string ServerBinaries()
{
    // A directory given by the caller is taken as it is, without looking for initdb in it.
    if (const char *bin = std::getenv("VNX_PGBIN"); bin && *bin)
        return bin;
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    // With the error code argument a missing directory gives an empty loop instead of an
    // exception.
    for (const auto &entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec))
        if (std::filesystem::exists(entry.path() / "bin" / "initdb"))
            found.push_back(entry.path() / "bin");
    // The paths end in <version>/bin, so the parent's name is the version. It is compared as a
    // number: as text "9" would sort after "16", and back() would pick the older one.
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
        return std::atoi(a.parent_path().filename().c_str()) < std::atoi(b.parent_path().filename().c_str());
    });
    if (!found.empty())
        return found.back();
    if (FILE *p = popen("pg_config --bindir 2>/dev/null", "r")) {
        std::array<char, 512> line{};
        std::string dir = fgets(line.data(), line.size(), p) ? line.data() : "";
        pclose(p);
        // fgets keeps the line end, which would otherwise become part of the path.
        while (!dir.empty() && dir.back() == '\n')
            dir.pop_back();
        if (!dir.empty() && std::filesystem::exists(dir + "/initdb"))
            return dir;
    }
    return {};
}

// A loopback port that nothing listens on now.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    // The zeroed address leaves sin_port at 0, which makes the kernel choose an unused port;
    // getsockname then tells which. The port is only picked here, and the server binds it itself
    // later. A result of 0 means failure.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

}  // namespace

ScratchCluster::ScratchCluster()
{
    root_ = geteuid() == 0;
    bin_ = ServerBinaries();
    if (bin_.empty()) {
        error_ = "no PostgreSQL server programs (initdb) found";
        return;
    }
    char templ[] = "/tmp/vnxcluster.XXXXXX";
    if (!mkdtemp(templ)) {
        error_ = "no temporary directory";
        return;
    }
    // Set only once the directory exists: the destructor takes an empty dir_ to mean that there is
    // nothing to stop or remove.
    dir_ = templ;
    if (root_) {
        // initdb refuses root: the postgres system user owns the cluster.
        const passwd *pg = getpwnam("postgres");
        // mkdtemp lets only its caller into the directory, so it has to change hands before initdb
        // runs as postgres.
        if (!pg || chown(dir_.c_str(), pg->pw_uid, pg->pw_gid) != 0) {
            error_ = "the postgres system user cannot own " + dir_;
            return;
        }
    }
    port_ = FreePort();
    const std::string data = dir_ + "/data";
    // The redirection is part of the quoted command, so under root the postgres user's shell
    // creates the log, in a directory that user now owns.
    if (!AsOwner(Quote(bin_ + "/initdb") + " -D " + Quote(data) +
                 " -U postgres -A trust --no-sync -E UTF8 --locale=C --lc-messages=C >" + Quote(dir_ + "/initdb.log") +
                 " 2>&1")) {
        error_ = "initdb failed: " + ReadFile(dir_ + "/initdb.log");
        return;
    }
    {
        // Without fsync a stop of the server (not of the machine) loses
        // nothing; synchronous_commit stays on, or an immediate stop would
        // take the last commits with it.
        std::ofstream conf(data + "/postgresql.conf", std::ios::app);
        // Appending is enough, because the last setting of a name counts in postgresql.conf. The
        // enclosing block closes the stream, so the lines are on file before Start() runs the
        // server. The socket directory is the one that Psql() passes as its host.
        conf << "\nport = " << port_ << "\nlisten_addresses = '127.0.0.1'\nunix_socket_directories = '" << dir_
             << "'\nfsync = off\nfull_page_writes = off\nmax_connections = 60\n"
                "shared_buffers = 16MB\nlc_messages = 'C'\nlogging_collector = off\n";
    }
    if (!Start())
        return;
    // The role that libpq logs in as by default, as on the shared server.
    ApplyServerEnvironment();
    if (const char *user = std::getenv("PGUSER"); user && *user)
        role_ = user;
    else if (const passwd *me = getpwuid(geteuid()))
        role_ = me->pw_name;
    const std::string role = "\"" + role_ + "\"";
    // `made` first tells whether the count query worked, and CREATE ROLE overwrites it only when
    // the count is "0". With PGUSER=postgres the count is "1", nothing is created and `made` stays
    // true. These statements run on the postgres database because the scratch one does not exist
    // yet.
    bool made = false, database = false;
    const std::string exists = Psql("SELECT count(*) FROM pg_roles WHERE rolname = " + Quote(role_), &made, "postgres");
    if (made && exists == "0")
        Psql("CREATE ROLE " + role + " LOGIN", &made, "postgres");
    Psql("CREATE DATABASE " + database_ + " OWNER " + role + " TEMPLATE template0 ENCODING 'UTF8'", &database,
         "postgres");
    if (!made || !database) {

        error_ = "creating the role and the database failed";
        return;
    }
    // The schema command of the checkout, as scripts/dbserver runs it.
    const std::string env = "env -u PGSERVICE -u PGPASSWORD PGHOST=" + Quote(dir_) + " PGPORT=" +
                            std::to_string(port_) + " PGUSER=postgres VNX_PSQL=" + Quote(bin_ + "/psql") +
                            " VNX_SCHEMA_SQL=" + Quote(std::string(VNX_SOURCE_DIR) + "/platform/openapi/sql") + " " +
                            Quote(std::string(VNX_SOURCE_DIR) + "/scripts/vnx-schema");
    const std::string log = " >>" + Quote(dir_ + "/schema.log") + " 2>&1";
    // The role's step runs only if the installation succeeded, and both append to one log for the
    // error text. The commands run as the calling user, not through AsOwner(); trust
    // authentication still lets them in as postgres.
    if (std::system((env + " install -q -d " + database_ + log).c_str()) != 0 ||
        std::system((env + " user -q -d " + database_ + " " + Quote(role_) + log).c_str()) != 0)
        error_ = "installing the compatibility schema failed: " + ReadFile(dir_ + "/schema.log");
}

ScratchCluster::~ScratchCluster()
{
    if (dir_.empty())
        return;
    // The result is ignored: after a failed initdb there is no server to stop, and the directory
    // must go all the same.
    AsOwner(Quote(bin_ + "/pg_ctl") + " -D " + Quote(dir_ + "/data") + " -m immediate -w stop >/dev/null 2>&1");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string ScratchCluster::Target() const { return "127.0.0.1:" + std::to_string(port_) + "::" + database_; }

// Under root the whole command is quoted once more as the single argument of sh -c, so its own
// quotes, and its redirections, are left for the postgres user's shell.
bool ScratchCluster::AsOwner(const std::string &command) const
{
    // From /, which the owner can always enter.
    const std::string line = root_ ? "cd / && runuser -u postgres -- sh -c " + Quote(command) : command;
    return std::system(line.c_str()) == 0;
}

bool ScratchCluster::StopImmediately()
{
    // With -w the call returns only when the shutdown is complete or has failed, so Restart() can
    // start the server right after it.
    return AsOwner(Quote(bin_ + "/pg_ctl") + " -D " + Quote(dir_ + "/data") + " -m immediate -w stop >/dev/null 2>&1");
}

bool ScratchCluster::Start(const std::string &options)
{
    // pg_ctl waits up to 60 seconds for the server to be ready, so a true result means that
    // clients can connect. Without options the -o switch is left out altogether.
    if (AsOwner(Quote(bin_ + "/pg_ctl") + " -D " + Quote(dir_ + "/data") + " -l " + Quote(dir_ + "/server.log") +
                (options.empty() ? std::string() : " -o " + Quote(options)) + " -w -t 60 start >/dev/null 2>&1"))
        return true;
    error_ = "the server did not start: " + Log();
    return false;
}

std::string ScratchCluster::Psql(const std::string &sql, bool *ok, const std::string &database) const
{
    const std::string command = Quote(bin_ + "/psql") + " -X -q -At -v ON_ERROR_STOP=1 -h " + Quote(dir_) + " -p " +
                                std::to_string(port_) + " -U postgres -d " +
                                (database.empty() ? database_ : database) + " -c " + Quote(sql) + " 2>&1";
    std::string out;
    // Stays -1 when popen fails, so *ok becomes false then too.
    int status = -1;
    if (FILE *p = popen((root_ ? "cd / && runuser -u postgres -- sh -c " + Quote(command) : command).c_str(), "r")) {
        std::array<char, 4096> buffer{};
        size_t n;
        while ((n = fread(buffer.data(), 1, buffer.size(), p)) > 0)
            out.append(buffer.data(), n);
        status = pclose(p);
    }
    // Lets a single value be compared directly: "0\n" becomes "0", as the constructor's role check
    // needs.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    if (ok)
        *ok = status == 0;
    return out;
}

std::string ScratchCluster::Log() const { return ReadFile(dir_ + "/server.log"); }

}  // namespace vnxtest
