// The list of kavolar-admin's commands, in the order of the usage text. To add a command: write its file
// (its declaration and its run function, as export.cpp does), name the declaration here, add the file to
// tools/CMakeLists.txt and the command to the manual page (packaging/man/kavolar-admin.1).

#include "admin/admin.h"

namespace kv::admin {

Command checkCommand();
Command backupCommand();
Command restoreCommand();
Command exportCommand();
Command importStockCommand();
Command reportCommand();
Command passwordCommand();
Command importOldCommand();
Command serverInitCommand();
Command serverGrantCommand();
Command copyCommand();

const std::vector<Command>& commands()
{
    static const std::vector<Command> all{
        checkCommand(),       backupCommand(),      restoreCommand(),  exportCommand(),
        importStockCommand(), reportCommand(),      passwordCommand(), importOldCommand(),
        serverInitCommand(),  serverGrantCommand(), copyCommand(),
    };
    return all;
}

}  // namespace kv::admin
