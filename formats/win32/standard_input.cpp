#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "formats/file_kind.h"

namespace formats {

// The C runtime reads text mode by default and would turn CR LF into LF and stop at ^Z.
void ReadStandardInputAsBinary() { _setmode(_fileno(stdin), _O_BINARY); }

}  // namespace formats
