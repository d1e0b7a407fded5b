#include "formats/file_kind.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace formats {

int KindOfFile(const std::string& path, FileKind& kind) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errno;
    kind = S_ISREG(info.st_mode)   ? FileKind::kRegular
           : S_ISDIR(info.st_mode) ? FileKind::kDirectory
                                   : FileKind::kOther;
    return 0;
}

// The C runtime reads text mode by default and would turn CR LF into LF and stop at ^Z.
void ReadStandardInputAsBinary() { _setmode(_fileno(stdin), _O_BINARY); }

}  // namespace formats
