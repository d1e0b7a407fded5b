#include "formats/file_kind.h"

namespace formats {

// POSIX streams never translate.
void ReadStandardInputAsBinary() {}

}  // namespace formats
