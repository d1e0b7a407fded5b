// The plug-in's output tab: direct writes on the host's thread, queued ones while an operation
// runs, copied out by the progress timer.
#include <cstring>

#include "hostapi/host_services.h"
#include "platform/wide_text.h"
#include "plugin/operation_context.h"
#include "plugin/process_state.h"
#include "plugin/text_wrap.h"

namespace {

constexpr std::size_t kMessageBufferSize = 1000;
constexpr std::size_t kLineBufferSize = 500;

void CopyCut(char* destination, std::size_t size, const char* text) {
    std::size_t length = text != nullptr ? std::strlen(text) : 0;
    if (length > size - 1) length = size - 1;
    if (length != 0) std::memcpy(destination, text, length);
    destination[length] = '\0';
}

}  // namespace

void OperationContext::WriteToTab(const char* text) {
    if (!links.OutputWindow()) return;
    const platform::WideText wide(text);
    links.OutputWindow()->ActivateTab(links.OutputTab());
    links.OutputWindow()->WriteText(links.OutputTab(), wide.get(), -1, -1, -1, 0);
}

void OperationContext::FlushOutput() {
    runner.Queue().Flush(
        [](void* context, const char* text) {
            static_cast<OperationContext*>(context)->WriteToTab(text);
        },
        this);
}

void OperationContext::OutputMessage(const char* text) {
    char buffer[kMessageBufferSize];
    CopyCut(buffer, sizeof(buffer), text);
    WrapText(buffer);
    Output(buffer);
}

void OperationContext::OutputLine(const char* text) {
    char buffer[kLineBufferSize];
    buffer[0] = '\n';
    CopyCut(buffer + 1, sizeof(buffer) - 1, text);
    Output(buffer);
}

void OperationContext::Output(const char* text) {
    if (operationRunning == 0) {
        // Only the host's thread writes while no operation runs; older queued text goes first.
        FlushOutput();
        WriteToTab(text);
        return;
    }
    // A full queue drops the message; an entry holds at most 499 characters.
    runner.Queue().Append(text);
}
