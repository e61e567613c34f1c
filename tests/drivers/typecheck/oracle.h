// The oracle of the type checker: the server's own text of each value,
// read through libpq beside the driver, in the session settings the model
// reads (UTC, ISO dates, the shortest exact text of floats).
#pragma once

#include "drivers/typecheck/typecheck.h"

#include <libpq-fe.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace typecheck {

class Oracle {
public:
    bool Open(std::string *error);
    // k -> the value of column v in each row of the table, as the server
    // holds it (nullopt for NULL); false with the server's message.
    bool Read(const Type &t, const std::string &table, std::map<int, std::optional<std::string>> *rows,
              std::string *error);
    // k -> the text of each expression over column v of the table.
    bool ReadExpressions(const std::string &table, const std::vector<std::string> &exprs,
                         std::map<int, std::vector<std::optional<std::string>>> *rows, std::string *error);
    // The text of one expression, as the server computes it.
    bool Eval(const std::string &sql, std::optional<std::string> *value, std::string *error);
    // A statement with text parameters ($1, ...), NULL for nullopt.
    bool Run(const std::string &sql, const std::vector<std::optional<std::string>> &params, std::string *error);

private:
    struct Closer {
        void operator()(PGconn *c) const { PQfinish(c); }
    };
    std::unique_ptr<PGconn, Closer> conn_;
};

}  // namespace typecheck
