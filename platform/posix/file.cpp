#include "platform/file.h"

namespace platform {

std::FILE* OpenFile(const char* path, const char* mode) { return std::fopen(path, mode); }

}  // namespace platform
