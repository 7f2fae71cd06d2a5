#include "commands.h"

int RunLog(const Args&) { return NotAvailable("log"); }
