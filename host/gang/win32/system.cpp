// The gang on Windows: each worker is a knqp.exe started with CreateProcess, its standard output,
// standard error and progress report on anonymous pipes, each read by a thread of its own (such
// pipes cannot be waited on). The stop is an inherited event that the worker watches: it then
// stops as after Ctrl-C, its transport giving up the line at once. TerminateProcess, which
// would cut the board off mid-write, is kept for a worker that has not ended after its grace.
// Workers run in a process group of their own, so that the console's Ctrl-C reaches only the
// gang, which stops them in order.
#include "host/gang/system.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "host/cli/stop_signals.h"

namespace knqp {
namespace {

std::string ErrorText(DWORD code) {
    char text[256] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, text, sizeof text, nullptr);
    // System messages end in a period and a line break, which would spoil a longer sentence:
    // "Access is denied.\r\n" becomes "Access is denied". A code without a message gives its
    // number, as in "error 5".
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == '.' || text[length - 1] == ' ')) {
        text[--length] = '\0';
    }
    return length > 0 ? text : "error " + std::to_string(code);
}

// One argument as the C runtime's command-line parser reads it back.
std::string Quoted(const std::string& argument) {
    // Backslashes alone need no quoting, since they are special only before a quote. An empty
    // argument does need it, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and one more escapes the quote itself: a"b
        // becomes a\"b inside the quotes. Before any other character they stay as they are.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

std::string ExecutablePath() {
    char path[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means that the path was cut off. The result is then empty, as on
    // failure, and PortChoice leaves the file alone.
    return length > 0 && length < MAX_PATH ? std::string(path, length) : std::string();
}

// What the readers hand over, and the user's Ctrl-C; shared with the reader threads, which may
// outlive the gang's object when a stream stays open.
struct Mailbox {
    // Guards both the pieces and the interruption, which reader threads, the console's handler and
    // the gang's own thread use.
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<WorkerOutput> pieces;
    int interrupted = 0;
};

// The console's handler gets no context of its own and finds the mailbox here. It runs on another
// thread, hence the atomic load and store; empty while no gang object is there.
std::shared_ptr<Mailbox> mailbox;

BOOL WINAPI OnControl(DWORD type) {
    // FALSE passes other events, such as the closing of the console, on to the next handler.
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    std::shared_ptr<Mailbox> box = std::atomic_load(&mailbox);
    if (!box) return FALSE;
    {
        std::lock_guard<std::mutex> lock(box->mutex);
        // Ctrl-Break counts as Ctrl-C. A second press before the first is taken changes nothing.
        if (box->interrupted == 0) box->interrupted = SIGINT;
    }
    box->arrived.notify_all();
    // Tells the system that the event is dealt with; the default handler would end the gang before
    // its workers.
    return TRUE;
}

// Runs on a thread of its own until the read fails, which happens once no write end of the pipe is
// open. The last piece is then an empty one marked as closed, so each stream reports its end once.
void Read(std::shared_ptr<Mailbox> box, HANDLE pipe, std::size_t worker, int stream) {
    char buffer[16384];
    for (;;) {
        DWORD got = 0;
        bool ok = ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) != 0;
        {
            std::lock_guard<std::mutex> lock(box->mutex);
            // A read can succeed with 0 bytes after an empty write to the pipe. That is not the
            // end of the stream, so no piece is made of it.
            if (ok && got > 0) {
                box->pieces.push_back({worker, stream, std::string(buffer, got), false});
            } else if (!ok) {
                box->pieces.push_back({worker, stream, {}, true});
            }
        }
        box->arrived.notify_all();
        if (!ok) break;
    }
    // The thread owns the read end; Start does not touch it after handing it over.
    CloseHandle(pipe);
}

// The plug-in keeps the IDE's port choice in a file beside itself, and each worker leaves its
// own port there; the gang puts back what it found.
class PortChoice {
  public:
    PortChoice() {
        std::string exe = ExecutablePath();
        auto cut = exe.find_last_of("\\/");
        if (cut == std::string::npos) return;
        path_ = exe.substr(0, cut + 1) + "KNBootLdrport.txt";
        std::FILE* file = std::fopen(path_.c_str(), "rb");
        if (!file) return;
        // Tells an empty file from none: the first is written back empty, the second means that
        // Restore deletes what the workers left.
        existed_ = true;
        char buffer[256];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content_.append(buffer, got);
        std::fclose(file);
    }

    void Restore() const {
        if (path_.empty()) return;
        if (!existed_) {
            DeleteFileA(path_.c_str());
            return;
        }
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        if (!file) return;
        std::fwrite(content_.data(), 1, content_.size(), file);
        std::fclose(file);
    }

  private:
    std::string path_;
    bool existed_ = false;
    std::string content_;
};

struct Process {
    // Null when the start failed. The stop event may exist even then, as it is made first, and the
    // destructor closes each on its own.
    HANDLE process = nullptr;
    HANDLE stop = nullptr;
    // Set once the exit has been reported, so that Ended returns true just once for a worker.
    bool ended = false;
};

class WindowsProcesses final : public WorkerProcesses {
  public:
    WindowsProcesses() : box_(std::make_shared<Mailbox>()) {
        // Published before the handler is installed, so that an early Ctrl-C already finds a
        // mailbox.
        std::atomic_store(&mailbox, box_);
        SetConsoleCtrlHandler(OnControl, TRUE);
        // The progress lines redraw themselves with terminal sequences.
        HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
        DWORD mode = 0;
        // Fails when standard error is not a console, and then no mode is changed. Otherwise the
        // new flag is added to those already set.
        if (error != INVALID_HANDLE_VALUE && GetConsoleMode(error, &mode)) {
            SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        }
    }

    ~WindowsProcesses() override {
        // Only the handles are closed here; a process still running goes on. Reader threads still
        // at work hold their own share of the mailbox.
        for (Process& p : processes_) {
            if (p.process) CloseHandle(p.process);
            if (p.stop) CloseHandle(p.stop);
        }
        choice_.Restore();
        SetConsoleCtrlHandler(OnControl, FALSE);
        std::shared_ptr<Mailbox> none;
        std::atomic_store(&mailbox, none);
    }

    bool Start(const std::vector<std::string>& arguments, std::string* error) override {
        // Added before anything can fail, so that a worker's index is the number of its Start call
        // even when some starts fail. Callers use that index in the other methods.
        processes_.emplace_back();
        Process& process = processes_.back();
        SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
        HANDLE reads[kWorkerStreams] = {}, writes[kWorkerStreams] = {};
        HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherited, OPEN_EXISTING, 0, nullptr);
        // A manual-reset event, unset at first: once set it stays set, however late the worker
        // begins to wait for it.
        process.stop = CreateEventA(&inherited, TRUE, FALSE, nullptr);
        // Closes what is still open of the pipes and the input. The stop event stays with its
        // Process for the destructor.
        auto closeAll = [&] {
            for (int s = 0; s < kWorkerStreams; ++s) {
                if (reads[s]) CloseHandle(reads[s]);
                if (writes[s]) CloseHandle(writes[s]);
            }
            if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
        };
        bool made = input != INVALID_HANDLE_VALUE && process.stop != nullptr;
        for (int s = 0; made && s < kWorkerStreams; ++s) {
            // Only the worker's ends are inherited; the workers start one after the other, so
            // that none gets another's.
            made = CreatePipe(&reads[s], &writes[s], &inherited, 0) &&
                   SetHandleInformation(reads[s], HANDLE_FLAG_INHERIT, 0);
        }
        if (!made) {
            *error = "cannot make a pipe: " + ErrorText(GetLastError());
            // Comes after the message is built, since closing handles could replace the last
            // error.
            closeAll();
            return false;
        }
        // An inherited handle has the same value in the worker, so its number can travel on the
        // command line. "312,280" would mean report pipe 312 and stop event 280; OpenGangChannel
        // reads it back.
        std::string channel =
            std::to_string(reinterpret_cast<std::uintptr_t>(writes[kWorkerReport])) + "," +
            std::to_string(reinterpret_cast<std::uintptr_t>(process.stop));
        std::string line;
        for (std::size_t k = 0; k < arguments.size(); ++k) {
            std::string word = arguments[k];
            // The mark is replaced before quoting, and only where it first occurs in a word.
            auto at = word.find(kChannelMark);
            if (at != std::string::npos) word.replace(at, std::strlen(kChannelMark), channel);
            line += (k ? " " : "") + Quoted(word);
        }
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = writes[kWorkerOut];
        startup.hStdError = writes[kWorkerErr];
        PROCESS_INFORMATION info = {};
        std::string exe = ExecutablePath();
        BOOL started = CreateProcessA(exe.c_str(), &line[0], nullptr, nullptr, TRUE,
                                      CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &info);
        // Saved before the handles are closed, which could replace it.
        DWORD why = GetLastError();
        // The gang must give up its copies of the write ends, started or not. While one is open,
        // the reader would wait on after the worker's end and never see the stream close.
        for (HANDLE& h : writes) {
            CloseHandle(h);
            h = nullptr;
        }
        CloseHandle(input);
        // Marks it as closed, so that closeAll below does not close it a second time.
        input = INVALID_HANDLE_VALUE;
        if (!started) {
            closeAll();
            *error = "cannot start a worker: " + ErrorText(why);
            return false;
        }
        CloseHandle(info.hThread);
        process.process = info.hProcess;
        std::size_t worker = processes_.size() - 1;
        for (int s = 0; s < kWorkerStreams; ++s) {
            // Each thread takes over its read end and a share of the mailbox, so it may outlive
            // this object.
            std::thread(Read, box_, reads[s], worker, s).detach();
        }
        return true;
    }

    // Returns as soon as a piece or an interruption is there, or after `wait` with nothing. New
    // pieces are added behind what `got` already holds.
    void Wait(std::chrono::milliseconds wait, std::vector<WorkerOutput>* got) override {
        std::unique_lock<std::mutex> lock(box_->mutex);
        box_->arrived.wait_for(lock, wait,
                               [&] { return !box_->pieces.empty() || box_->interrupted != 0; });
        got->insert(got->end(), box_->pieces.begin(), box_->pieces.end());
        box_->pieces.clear();
        if (box_->interrupted != 0) {
            // Taken out of the mailbox, where it would wake each later call at once;
            // TakeInterruption then hands it over a single time.
            interrupted_ = box_->interrupted;
            box_->interrupted = 0;
        }
    }

    int TakeInterruption() override {
        int number = interrupted_;
        interrupted_ = 0;
        return number;
    }

    int Pause(std::chrono::steady_clock::time_point until) override {
        std::unique_lock<std::mutex> lock(box_->mutex);
        // Pieces that arrive do not end the pause and stay in the mailbox. The result is 0 when
        // the time simply ran out.
        box_->arrived.wait_until(lock, until, [&] { return box_->interrupted != 0; });
        int number = box_->interrupted;
        box_->interrupted = 0;
        return number;
    }

    // What still reads is let go: it ends with the stream, whenever that comes.
    void CloseStreams(std::size_t) override {}

    bool Ended(std::size_t worker, WorkerExit* exit) override {
        Process& p = processes_[worker];
        // With a time-out of 0 this only asks and does not wait. False covers a worker that never
        // started, one still running and one already reported.
        if (!p.process || p.ended || WaitForSingleObject(p.process, 0) != WAIT_OBJECT_0) {
            return false;
        }
        p.ended = true;
        DWORD code = 0;
        GetExitCodeProcess(p.process, &code);
        // A killed worker's exit code is just the 1 that Kill passed. The status -1 marks an
        // ending from outside, with its reason in words.
        if (killed_.count(worker)) {
            exit->status = -1;
            exit->ending = "ended by TerminateProcess";
        } else {
            exit->status = static_cast<int>(code);
        }
        return true;
    }

    void AskToStop(std::size_t worker) override {
        // Does not wait for the worker; its exit shows later through Ended.
        if (processes_[worker].stop) SetEvent(processes_[worker].stop);
    }

    void Kill(std::size_t worker) override {
        if (!processes_[worker].process) return;
        // Noted so that Ended can tell this ending from an exit status of the worker's own.
        killed_.insert(worker);
        TerminateProcess(processes_[worker].process, 1);
    }

  private:
    std::shared_ptr<Mailbox> box_;
    std::vector<Process> processes_;
    std::set<std::size_t> killed_;
    // Reads the file while this object is being made, before Start can run a worker that
    // overwrites it.
    PortChoice choice_;
    int interrupted_ = 0;
};

bool IsConsole(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    // Other character devices, such as NUL, pass the type check too; only a console has a console
    // mode.
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR &&
           GetConsoleMode(handle, &mode);
}

}  // namespace

std::unique_ptr<WorkerProcesses> WorkerProcesses::Create(std::string*) {
    return std::make_unique<WindowsProcesses>();
}

bool StandardOutputIsTerminal() {
    return IsConsole(STD_OUTPUT_HANDLE);
}

bool StandardOutputIsPipe() {
    return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE;
}

bool StandardErrorIsTerminal() {
    return IsConsole(STD_ERROR_HANDLE);
}

int TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info = {};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        // The visible window, not the buffer behind it. Both edges are inclusive, so 0 to 119
        // makes 120 columns.
        return info.srWindow.Right - info.srWindow.Left + 1;
    }
    return 80;
}

std::string PortIdentity(const std::string& path) {
    // Brings the spellings of one port together: \\.\com10 and COM10 both give "name COM10".
    std::string name = path.rfind("\\\\.\\", 0) == 0 ? path.substr(4) : path;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "name " + name;
}

std::function<bool(const std::string&)> OpenGangChannel(const std::string& channel,
                                                        std::string* error) {
    auto comma = channel.find(',');
    char* end = nullptr;
    unsigned long long report = std::strtoull(channel.c_str(), &end, 10);
    // The first number must run right up to the comma, so "312x,280" is refused.
    bool good = comma != std::string::npos && end == channel.c_str() + comma;
    unsigned long long stop = good ? std::strtoull(channel.c_str() + comma + 1, &end, 10) : 0;
    // Nothing may follow the second number, and 0 is no usable handle.
    if (!good || *end != '\0' || report == 0 || stop == 0) {
        *error = "expected REPORT,STOP handles, not '" + channel + "'";
        return nullptr;
    }
    HANDLE reportPipe = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(report));
    HANDLE stopEvent = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(stop));
    // Kept out of whatever this worker starts in turn.
    SetHandleInformation(reportPipe, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(stopEvent, HANDLE_FLAG_INHERIT, 0);
    // Waits for as long as the worker lives and turns the gang's event into a stop request.
    // Detached, as nothing joins it before the process ends.
    std::thread([stopEvent] {
        if (WaitForSingleObject(stopEvent, INFINITE) == WAIT_OBJECT_0) RequestStop(SIGTERM);
    }).detach();
    // One write for each line; a failed or short write gives false. The handle stays open when the
    // function is dropped.
    return [reportPipe](const std::string& line) {
        DWORD written = 0;
        return WriteFile(reportPipe, line.data(), static_cast<DWORD>(line.size()), &written,
                         nullptr) &&
               written == line.size();
    };
}

}  // namespace knqp
