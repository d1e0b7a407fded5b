// Windows' C runtime has the same stat, so both systems build this one.
#include "formats/file_kind.h"

#include <sys/stat.h>

#include <cerrno>

namespace formats {

int KindOfFile(const std::string& path, FileKind& kind) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errno;
    kind = S_ISREG(info.st_mode)   ? FileKind::kRegular
           : S_ISDIR(info.st_mode) ? FileKind::kDirectory
                                   : FileKind::kOther;
    return 0;
}

}  // namespace formats
