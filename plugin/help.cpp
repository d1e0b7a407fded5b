/*
 * A static carries state between calls: the one viewer on Windows, elsewhere whether the notice
 * was given.
 */
#include "plugin/help.h"

#ifdef _WIN32

#include "plugin/help_viewer.h"

void ShowHelp(std::int32_t contextId, const HelpNotice&) {
    static HelpViewer viewer(SystemHelpViewer());
    viewer.Show(contextId);
}

#else

void ShowHelp(std::int32_t, const HelpNotice& notice) {
    static bool told = false;
    // An empty notice does not use up the single message.
    if (told || !notice) return;
    told = true;
    notice("Help is not available on this system.");
}

#endif
