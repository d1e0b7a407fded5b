/*
 * Passes each help request to one viewer, created on first use and kept, so that its load state
 * carries over between calls.
 */
#include "plugin/help.h"

#include "plugin/win32/help_viewer.h"

void ShowHelp(std::int32_t contextId, const HelpNotice&) {
    static HelpViewer viewer(SystemHelpViewer());
    viewer.Show(contextId);
}
