#include "commands.h"

int RunProbe(const Args&) { return NotAvailable("probe"); }

int RunGet(const Args&) { return NotAvailable("get"); }
