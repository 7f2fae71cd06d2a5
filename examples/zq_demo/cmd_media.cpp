#include "commands.h"

int RunMedia(const Args&) { return NotAvailable("media"); }
