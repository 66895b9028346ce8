// The table of subcommands. To add one: write its run function (a file of its own), declare it in
// admin.h, list it here and add its file to tools/CMakeLists.txt.

#include "admin/admin.h"

namespace kv::admin {

const std::vector<Command>& commands()
{
    static const std::vector<Command> all{
        {"check", "Check the data (file or server): start-up checks, integrity, counters, indexes", runCheck, false},
        {"backup", "Write a checked backup copy of the data (file or server) to a file or folder", runBackup, false},
        {"restore", "Put a backup copy in place of the data (file or server)", runRestore, false},
        {"export", "Write the stock or the bills as CSV", runExport, false},
        {"import-stock", "Add stock items from a CSV file", runImportStock, false},
        {"report", "Sales per day and per item, as a table or a PDF (--today, --month)", runReport, false,
         reportNeedsGui},
        {"password", "Change the data file's password", runPassword},
        {"import-old", "Convert the old program's data file (Access 97) into a new data file", runImportOld, false},
        {"server-init", "Make the tables on a new PostgreSQL server", runServerInit, false},
        {"server-grant", "Give a till's login on the server the rights it needs", runServerGrant, false},
        {"copy", "Copy all data between a data file and a server, either way", runCopy, false},
    };
    return all;
}

}  // namespace kv::admin
