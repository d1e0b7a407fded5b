// Threads of the plug-in. An operation's worker is owned: whoever tears down what it uses first
// waits for it to end, so no code of the module runs after its owner has let go.
#pragma once

namespace platform {

using ThreadEntry = void (*)(void* argument);

// Starts a detached `entry(argument)` with the default stack size; false when it could not start.
bool StartThread(ThreadEntry entry, void* argument);

// A joinable thread. Join is meant for the host's thread: while it waits, that thread's
// messages are still dispatched (a worker may wait for something only they deliver), without
// spinning.
class Thread {
public:
    Thread() = default;
    ~Thread() { Join(); }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts `entry(argument)`; false (and nothing to join) when the thread could not start.
    // A thread still running is joined first.
    bool Start(ThreadEntry entry, void* argument);
    bool Joinable() const { return native != nullptr; }
    // Returns once the thread has ended; at once when there is none. The thread itself must not
    // call it.
    void Join();

private:
    // The system's thread, defined by each implementation; set while there is one to join.
    struct Native;
    Native* native = nullptr;
};

}  // namespace platform
