// knqp.exe speaks UTF-8 (its manifest sets the code page): the console shows it as such while
// knqp runs, and gets its own code page back at the end.
#include <windows.h>

namespace {

class ConsoleCodePage {
  public:
    ConsoleCodePage() : saved_(GetConsoleOutputCP()) {
        if (saved_ != 0 && saved_ != CP_UTF8) SetConsoleOutputCP(CP_UTF8);
    }
    ~ConsoleCodePage() {
        if (saved_ != 0 && saved_ != CP_UTF8) SetConsoleOutputCP(saved_);
    }

  private:
    UINT saved_;
};

const ConsoleCodePage kUtf8Console;

}  // namespace
