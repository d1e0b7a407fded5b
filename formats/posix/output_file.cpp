// Replacing a file whole or not at all: a new file beside it, renamed over it once written.
#include "formats/output_file.h"
#include "formats/output_buffer.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>

namespace formats {
namespace {

[[noreturn]] void Fail(const std::string& path, int error) {
    throw OutputError("cannot write " + path + ": " + std::strerror(error));
}

std::string DirectoryOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of symbolic links ends at; the path itself when it is none.
std::string Target(const std::string& path) {
    // A path that does not exist ends the walk too, so a new file, or the missing end of a
    // dangling link, comes back as the name to create. A loop of links runs into the limit of 40.
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
        char link[PATH_MAX];
        ssize_t length = readlink(at.c_str(), link, sizeof link - 1);
        if (length < 0) return at;
        std::string next(link, static_cast<std::size_t>(length));
        // A relative link counts from the directory that holds the link, not from the working
        // directory: "a/b" linking to "c" leads to "a/c".
        at = next[0] == '/' ? next : DirectoryOf(at) + "/" + next;
    }
    throw OutputError("cannot write " + path + ": " + std::strerror(ELOOP));
}

// /dev/stdout, /proc/self/fd/1, or the file the shell sent standard output to: written through
// the shell's descriptor, as "-" is, since its links lead nowhere (a pipe) or a rename would
// drop what an appended log held.
bool NamesStandardOutput(const std::string& path) {
    struct stat named, out;
    return stat(path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
           named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}

// write may take only part of the data, so the rest is offered again. On false, errno holds the
// reason, with EIO set for a write that took nothing.
bool WriteAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t wrote = write(fd, data + done, size - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            if (wrote == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// A stream onto a descriptor that keeps the first error's number.
class DescriptorBuffer : public OutputBuffer {
  public:
    explicit DescriptorBuffer(int fd) : fd_(fd) {}
    int Error() const { return error_; }

  protected:
    bool Put(const char* data, std::size_t size) override {
        if (WriteAll(fd_, data, size)) return true;
        error_ = errno;
        return false;
    }

  private:
    int fd_;
    int error_ = 0;
};

bool WriteAll(int fd, const std::function<void(std::ostream&)>& produce) {
    DescriptorBuffer buffer(fd);
    std::ostream out(&buffer);
    produce(out);
    out.flush();
    if (buffer.Error() != 0) {
        errno = buffer.Error();
        return false;
    }
    return true;
}

}  // namespace

PendingOutput::PendingOutput(const std::string& path) : path_(path) {
    if (path == "-" || NamesStandardOutput(path)) return;
    target_ = Target(path);
    struct stat old;
    const bool exists = stat(target_.c_str(), &old) == 0;
    // A name too long, or a folder that is no folder, is the target's own problem.
    if (!exists && errno != ENOENT) Fail(path, errno);
    if (exists && !S_ISREG(old.st_mode)) return;  // opened at Commit: a FIFO waits for a reader
    // Beside the target, so that the rename replaces it in one step; a name nobody can guess
    // and nobody can have put there first, short enough for any name the target may have.
    const std::string directory = DirectoryOf(target_);
    const std::string base = target_.substr(target_.find_last_of('/') + 1).substr(0, 200);
    std::random_device random;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%08x%08x", random(), random());
        temporary_ = directory + "/." + base + suffix;
        fd = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            const int error = errno;
            temporary_.clear();
            Fail(path, error);
        }
    }
    if (fd < 0) {
        temporary_.clear();
        Fail(path, EEXIST);
    }
    open_ = fd;
    if (exists && fchmod(fd, old.st_mode & 07777) != 0) {
        const int error = errno;
        Discard();
        Fail(path, error);
    }
}

PendingOutput::~PendingOutput() { Discard(); }

void PendingOutput::Discard() {
    if (open_ >= 0) close(static_cast<int>(open_));
    open_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
}

void PendingOutput::Commit(const std::function<void(std::ostream&)>& produce) {
    if (target_.empty()) {
        if (!WriteAll(STDOUT_FILENO, produce)) {
            Fail(path_ == "-" ? std::string("standard output") : path_, errno);
        }
        return;
    }
    if (temporary_.empty()) {
        int fd = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) Fail(path_, errno);
        bool wrote = WriteAll(fd, produce);
        int error = errno;
        if (close(fd) != 0 && wrote) {
            wrote = false;
            error = errno;
        }
        if (!wrote) Fail(path_, error);
        return;
    }
    const int fd = static_cast<int>(open_);
    bool ok = WriteAll(fd, produce) && fsync(fd) == 0;
    int error = errno;
    open_ = -1;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && rename(temporary_.c_str(), target_.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        Discard();
        Fail(path_, error);
    }
    temporary_.clear();
}

std::string OutputProblem(const std::string& path) {
    if (path == "-" || NamesStandardOutput(path)) return {};
    std::string target;
    try {
        target = Target(path);
    } catch (const OutputError& e) {
        return e.what();
    }
    struct stat info;
    if (stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        if (S_ISDIR(info.st_mode)) return "cannot write " + path + ": it is a directory";
        return access(target.c_str(), W_OK) == 0 ? std::string()
                                                 : "cannot write " + path + ": " +
                                                       std::strerror(errno);
    }
    const std::string directory = DirectoryOf(target);
    if (stat(directory.c_str(), &info) != 0) {
        return "cannot write " + path + ": no directory " + directory;
    }
    if (!S_ISDIR(info.st_mode)) {
        return "cannot write " + path + ": " + directory + " is no directory";
    }
    if (access(directory.c_str(), W_OK | X_OK) != 0) {
        return "cannot write " + path + ": " + directory + ": " + std::strerror(errno);
    }
    return {};
}

}  // namespace formats
