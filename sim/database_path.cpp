#include "sim/database_path.h"

#include <algorithm>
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
    // The source tree's database serves only the build tree's own executable: an installed or
    // copied one must not depend on a checkout that happens to exist.
    const fs::path build = fs::weakly_canonical(fs::path(KN_BINARY_DIR), error);
    const fs::path here = fs::weakly_canonical(executable, error);
    const auto [end, rest] = std::mismatch(build.begin(), build.end(), here.begin(), here.end());
    if (error || end != build.end()) return {};
    const fs::path source = fs::path(KN_SOURCE_DIR) / "data" / "devices.toml";
    if (fs::is_regular_file(source, error)) return source.string();
    return {};
}

}  // namespace sim
