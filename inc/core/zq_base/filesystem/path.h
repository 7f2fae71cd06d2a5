#ifndef ZQ_BASE_FILESYSTEM_PATH_H
#define ZQ_BASE_FILESYSTEM_PATH_H

#include "core/zq_base/export.h"

namespace libzq::core {

// Paths of the per-user folders and of the application's own folders.
//
// Every getter composes base + '/' + sub into `out`, where `sub` loses exactly
// one leading '/' (a second one stays) and a NULL `sub` appends nothing. `out`
// must hold ZQPath::kMaxPath bytes: a result that would need more (its NUL
// included) returns false and leaves `out` untouched, as does a NULL `out` or a
// folder the platform does not name. Nothing is created and nothing is cached.
// The per-user folders are found from $HOME, or from the password database's
// home for the user when $HOME is unset, empty or relative; relative XDG_*
// and TMPDIR values are ignored likewise.
class ZQ_EXPORT ZQPath {
public:
    enum _ZQPathType {
        PATH_SYS_ROOT = 1,       // the file-system root
        PATH_SYS_PROGRAM = 2,    // the per-user Applications folder
        PATH_SYS_DESKTOP = 3,    // the per-user Desktop folder
        PATH_SYS_TEMP = 4,       // the process's temporary directory (ends in '/')
        PATH_SYS_DOCUMENT = 5,   // the per-user Documents folder
        PATH_APP_ROOT = 101,     // <Applications>/<process name>
        PATH_APP_SUPPORT = 102,  // <Application Support>/<process name>
    };

    // Size of every result buffer, terminator included.
    static constexpr int kMaxPath = 520;

    // Dispatches to the getter of `type`; false, with `out` untouched, for a
    // value that is not one of _ZQPathType's.
    static bool GetFilePath(_ZQPathType type, char const* sub, char* out);

    static bool GetSysRootPath(char const* sub, char* out);
    static bool GetSysProgramPath(char const* sub, char* out);
    static bool GetSysDesktopPath(char const* sub, char* out);
    // The temporary directory already ends in '/', so the result has "//" at the seam.
    static bool GetSysTempPath(char const* sub, char* out);
    static bool GetSysDocumentPath(char const* sub, char* out);
    static bool GetAppRootPath(char const* sub, char* out);
    static bool GetAppSupportPath(char const* sub, char* out);
};

}  // namespace libzq::core

#endif  // ZQ_BASE_FILESYSTEM_PATH_H
