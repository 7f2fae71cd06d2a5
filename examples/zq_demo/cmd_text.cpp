#include "commands.h"

int RunText(const Args&) { return NotAvailable("text"); }
