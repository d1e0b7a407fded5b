// What the plug-in asks of the user: the erase warning of the worker, and help for the pages.
#include "hostapi/platform_services.h"
#include "platform/ui.h"
#include "plugin/help.h"
#include "plugin/operation_context.h"
#include "plugin/settings_pages_host.h"

bool OperationContext::AskYesNo(const char* text, const char* caption) {
    // A box that cannot be shown answers 0, which is no consent.
    return platform::ShowMessageBox(text, caption,
                                    kBoxYesNo | kBoxIconWarning | kBoxDefaultButton2) ==
           kAnswerYes;
}

void SettingsPagesHost::ShowHelp(int contextId) {
    ::ShowHelp(contextId, [this](const char* text) { context.OutputLine(text); });
}
