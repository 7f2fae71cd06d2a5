#ifndef ZQ_BASE_PLATFORM_FILE_URL_H
#define ZQ_BASE_PLATFORM_FILE_URL_H

#include <string>

namespace libzq::platform {

// A file URL. On Linux it is the file's path in UTF-8, kept as given (a
// relative path stays relative to the current directory). Where a file URL
// crosses the library's interface as an untyped pointer, it is that path's
// NUL-terminated text: `path.c_str()`.
struct FileUrl {
    std::string path;
};

// The file URL that an untyped pointer from a host stands for; a NULL pointer
// gives the empty path, which names no file.
FileUrl FileUrlFromUntyped(const void* url);

// `path` with a leading "~" (the user's home folder) or "~name" (that user's
// home folder) replaced; unchanged when it has neither or the folder is unknown.
std::string ExpandTildeInPath(const std::string& path);

// The last '/'-separated component of `path`, trailing slashes ignored; "/"
// for the root and the empty text for the empty path.
std::string LastPathComponent(const std::string& path);

// `component` less its extension: the text from its last '.' on, when that
// '.' is neither its first nor its last character.
std::string DeletingPathExtension(const std::string& component);

}  // namespace libzq::platform

#endif  // ZQ_BASE_PLATFORM_FILE_URL_H
