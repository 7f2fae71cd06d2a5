#include "commands.h"

int RunHash(const Args&) { return NotAvailable("hash"); }
