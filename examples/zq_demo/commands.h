#ifndef ZQ_DEMO_COMMANDS_H
#define ZQ_DEMO_COMMANDS_H

#include <cstdio>
#include <memory>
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

// A stream from fopen, closed when it goes out of scope.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using ScopedFile = std::unique_ptr<std::FILE, FileCloser>;

#endif  // ZQ_DEMO_COMMANDS_H
