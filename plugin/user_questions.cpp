// What the plug-in asks of the user: the erase warning of the worker, and help for the pages.
#include "hostapi/platform_services.h"
#include "platform/ui.h"
#include "plugin/boot_loader_intef.h"
#include "plugin/help.h"

bool BootLoaderIntef::AskYesNo(const char* text, const char* caption) {
    // A box that cannot be shown answers 0, which is no consent.
    return platform::ShowMessageBox(text, caption,
                                    kBoxYesNo | kBoxIconWarning | kBoxDefaultButton2) ==
           kAnswerYes;
}

void BootLoaderIntef::ShowHelp(int contextId) {
    ::ShowHelp(contextId, [this](const char* text) { OutputLine(text); });
}
