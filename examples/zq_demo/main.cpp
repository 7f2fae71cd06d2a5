// zq_demo: a host program that uses libzq_base the way an application would.
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

// One subcommand: the word that selects it, its full help line and the function that runs it.
struct Command {
    const char* name;
    const char* usage;
    int (*run)(const Args&);
};

// Drives both the dispatch in main and the help text, so a new subcommand needs a row here and a
// declaration in commands.h. Help lines appear in this order.
constexpr Command kCommands[] = {
    {"paths", "paths [DIR]         print the library's folders and ticks, create DIR", RunPaths},
    {"log", "log                 write a short log with the default path", RunLog},
    {"text", "text TEXT           show TEXT as UTF-8, percent-encoded and as GB18030", RunText},
    {"hash", "hash FILE           MD5, SHA-1 and the Base64 of the first 48 bytes", RunHash},
    {"probe", "probe URL           the length a HEAD request finds", RunProbe},
    {"get", "get URL FILE [N]    download URL to FILE with N workers", RunGet},
    {"media", "media FILE          the media tag of FILE; artwork to FILE.jpg", RunMedia},
    {"sql", "sql DB \"SQL\"        run SQL on DB and print the table", RunSql},
};

void PrintUsage() {
    std::fprintf(stderr, "usage: zq_demo <command> [arguments]\n");
    for (const Command& command : kCommands) std::fprintf(stderr, "  %s\n", command.usage);
}

}  // namespace

// Returns 2, the same status as a usage error.
int NotAvailable(const char* command) {
    std::fprintf(stderr, "zq_demo: '%s' is not in this build\n", command);
    return 2;
}

int main(int argc, char** argv) {
    // With no command the demo shows the folders, the way a first look would.
    const char* name = argc > 1 ? argv[1] : "paths";
    Args args;
    // Starts at 2 to skip the program and the subcommand. Without a subcommand, args stays empty
    // and RunPaths uses its default directory.
    for (int i = 2; i < argc; ++i) args.emplace_back(argv[i]);
    for (const Command& command : kCommands) {
        // The name must match exactly, including case; an unknown one falls through to the usage
        // text and status 2.
        if (std::strcmp(command.name, name) == 0) return command.run(args);
    }
    PrintUsage();
    return 2;
}
