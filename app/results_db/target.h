// Where results go: the value of --results-db (or of the settings file).
// A path is an SQLite file; postgresql://user[:password]@host[:port]/database
// a PostgreSQL server (a host beginning with '/' or given as ?host=/dir is the
// folder of the server's Unix socket).
#pragma once

#include "schema.h"

#include <string>

namespace ortav::results {

struct Target {
    Dialect dialect = Dialect::SQLite;
    std::string path; // SQLite
    std::string user, password, host, database;
    int port = 0; // 0: the driver's default
};

// False with the reason when the text names nothing usable.
bool parseTarget(const std::string &text, Target &target, std::string *error);

// The text to show for a target (no password).
std::string describe(const Target &target);

// The station's own SQLite file in the user's data folder.
std::string defaultLocalPath();

} // namespace ortav::results
