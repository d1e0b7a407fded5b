/*
 * Passes a string already in memory to the streaming WriteOutputFile, by its size, NUL bytes
 * included.
 */
#include "formats/output_file.h"

#include <ostream>

namespace formats {

void WriteOutputFile(const std::string& path, const std::string& content) {
    WriteOutputFile(path, [&content](std::ostream& out) {
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    });
}

}  // namespace formats
