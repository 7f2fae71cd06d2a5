#include "commands.h"

int RunSql(const Args&) { return NotAvailable("sql"); }
