// What a named file is, as far as reading an image from it needs to know, and how standard input
// reads. The system code lives in posix/ and win32/.
#pragma once

#include <string>

namespace formats {

enum class FileKind { kRegular, kDirectory, kOther };

// Sets `kind` to what `path` names and returns 0; else returns the errno value of the failure.
int KindOfFile(const std::string& path, FileKind& kind);

// Standard input from here on passes every byte unchanged, line ends included.
void ReadStandardInputAsBinary();

}  // namespace formats
