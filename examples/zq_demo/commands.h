#ifndef ZQ_DEMO_COMMANDS_H
#define ZQ_DEMO_COMMANDS_H

#include <string>
#include <vector>

// One function per subcommand; each gets the arguments after its name and
// returns the process's exit status.
using Args = std::vector<std::string>;

int RunPaths(const Args& args);
int RunLog(const Args& args);
int RunText(const Args& args);
int RunHash(const Args& args);
int RunProbe(const Args& args);
int RunGet(const Args& args);
int RunMedia(const Args& args);
int RunSql(const Args& args);

// For subcommands whose part of the library is not in this build yet.
int NotAvailable(const char* command);

#endif  // ZQ_DEMO_COMMANDS_H
