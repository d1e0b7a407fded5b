// Files named by UTF-8 paths, whatever the system's code page is.
#pragma once

#include <cstdio>

namespace platform {

// std::fopen of a UTF-8 path; on Windows through the wide call, so that any name opens.
std::FILE* OpenFile(const char* path, const char* mode);

}  // namespace platform
