/*
 * Prints a table of well-known folders and two tick counts, then creates a folder tree and checks
 * that it exists. A folder that cannot be found is only shown as such; the exit status is 1 when
 * no temporary path is available or the tree is not there at the end.
 */
#include <core/zq_base/filesystem/directory.h>
#include <core/zq_base/filesystem/path.h>
#include <core/zq_base/logger/logger.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "commands.h"

using libzq::core::ZQPath;

int RunPaths(const Args& args) {
    struct Folder {
        const char* label;
        ZQPath::_ZQPathType type;
    } folders[] = {
        {"root", ZQPath::PATH_SYS_ROOT},           {"applications", ZQPath::PATH_SYS_PROGRAM},
        {"desktop", ZQPath::PATH_SYS_DESKTOP},     {"temporary", ZQPath::PATH_SYS_TEMP},
        {"documents", ZQPath::PATH_SYS_DOCUMENT},  {"app root", ZQPath::PATH_APP_ROOT},
        {"app support", ZQPath::PATH_APP_SUPPORT},
    };
    for (const Folder& folder : folders) {
        char out[ZQPath::kMaxPath];
        if (ZQPath::GetFilePath(folder.type, nullptr, out)) {
            std::printf("%-13s %s\n", folder.label, out);
        } else {
            std::printf("%-13s (none)\n", folder.label);
        }
    }
    std::printf("%-13s %llu sixtieths, %llu ms\n", "ticks",
                static_cast<unsigned long long>(libzq::core::GetTickCount()),
                static_cast<unsigned long long>(libzq::core::GetTickCountPro()));

    std::string dir = args.empty() ? std::string() : args[0];
    // An empty argument is treated like a missing one: both fall back to a nested path under the
    // temporary folder, which exercises the creation of several levels.
    if (dir.empty()) {
        char temp[ZQPath::kMaxPath];
        if (!ZQPath::GetSysTempPath("zq_demo/a/b/c", temp)) return 1;
        dir = temp;
    }
    // CreateAll reports nothing (its result is always 1): the folders themselves tell.
    libzq::core::ZQDirectory::CreateAll(dir.c_str());
    // With an error_code the query returns false instead of throwing. A directory that already
    // existed passes too.
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error)) {
        std::fprintf(stderr, "zq_demo: could not create the folders of %s\n", dir.c_str());
        return 1;
    }
    std::printf("%-13s %s\n", "created", dir.c_str());
    return 0;
}
