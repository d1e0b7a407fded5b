#include "formats/output_file.h"

#include <cctype>
#include <ostream>

namespace formats {

void WriteOutputFile(const std::string& path, const std::function<void(std::ostream&)>& produce) {
    PendingOutput(path).Commit(produce);
}

std::string WindowsDeviceName(const std::string& path) {
    std::string name = path.substr(path.find_last_of("/\\:") + 1);
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (name == device) return name;
    }
    const bool numbered = name.size() == 4 && (name.rfind("COM", 0) == 0 || name.rfind("LPT", 0) == 0) &&
                          std::isdigit(static_cast<unsigned char>(name[3]));
    return numbered ? name : std::string();
}

void WriteOutputFile(const std::string& path, const std::string& content) {
    WriteOutputFile(path, [&content](std::ostream& out) {
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    });
}

}  // namespace formats
