#include "sim/database_path.h"

#include <filesystem>
#include <system_error>

namespace sim {

std::string DefaultDatabasePath() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        const fs::path installed =
            executable.parent_path().parent_path() / "share" / "knqp" / "devices.toml";
        if (fs::is_regular_file(installed, error)) return installed.string();
    }
    const fs::path source = fs::path(KN_SOURCE_DIR) / "data" / "devices.toml";
    if (fs::is_regular_file(source, error)) return source.string();
    return {};
}

}  // namespace sim
