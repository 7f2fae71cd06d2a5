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

constexpr Command kCommands[] = {
    {"paths",
     "paths [DIR]         print the library's folders and ticks; create DIR and its parents\n"
     "                      (by default <temporary>/zq_demo/a/b/c)",
     RunPaths},
    {"log",
     "log                 write a short log at the default path,\n"
     "                      <Application Support>/zq_demo/logs/zq_demo.log",
     RunLog},
    {"text", "text TEXT           show TEXT as UTF-8, percent-encoded and as GB18030", RunText},
    {"hash", "hash FILE           MD5, SHA-1 and the Base64 of the first 48 bytes", RunHash},
    {"probe", "probe URL           the length a HEAD request finds", RunProbe},
    {"get",
     "get URL FILE [N]    download URL to FILE with N workers; FILE.tmp and FILE.cfg\n"
     "                      while it runs, and a later run resumes",
     RunGet},
    {"media",
     "media FILE          the media tag of FILE: a video's, its frame image in FILE.jpg;\n"
     "                      for a file without a video track, an audio file's",
     RunMedia},
    {"sql",
     "sql DB \"SQL\"        run the first statement of SQL on DB (created when missing)\n"
     "                      and print the table",
     RunSql},
};

void PrintUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: zq_demo [COMMAND [ARGUMENTS]]\n"
                 "A host program that uses libzq_base the way an application would. Without a\n"
                 "command it runs paths.\n\n"
                 "commands:\n");
    for (const Command& command : kCommands) std::fprintf(out, "  %s\n", command.usage);
    std::fprintf(
        out,
        "  -h, --help          show this help\n\n"
        "<temporary> is $TMPDIR, else /tmp; <Application Support> is $XDG_DATA_HOME, else\n"
        "~/.local/share. The audio service reports its probes of a file's ID3 tag to the\n"
        "system log: syslog, with a copy on standard error.\n");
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
    if (std::strcmp(name, "-h") == 0 || std::strcmp(name, "--help") == 0) {
        PrintUsage(stdout);
        return 0;
    }
    Args args;
    for (int i = 2; i < argc; ++i) args.emplace_back(argv[i]);
    for (const Command& command : kCommands) {
        if (std::strcmp(command.name, name) == 0) return command.run(args);
    }
    PrintUsage(stderr);
    return 2;
}
