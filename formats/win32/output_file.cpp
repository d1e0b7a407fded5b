// The new content goes to a file beside the target, renamed over it once written. What would
// stop a write is only known by trying it.
#include "formats/output_file.h"

#include <cstdio>
#include <fstream>
#include <random>

namespace formats {

void WriteOutputFile(const std::string& path,
                     const std::function<void(std::ostream&)>& produce) {
    std::string temporary = path + ".tmp" + std::to_string(std::random_device{}());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        produce(out);
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            throw OutputError("cannot write " + path);
        }
    }
    std::remove(path.c_str());
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw OutputError("cannot replace " + path);
    }
}

std::string OutputProblem(const std::string&) {
    return {};
}

}  // namespace formats
