/*
 * Gives the help notice once per process; an empty notice does not use up that one time.
 */
#include "plugin/help.h"

void ShowHelp(std::int32_t, const HelpNotice& notice) {
    static bool told = false;
    if (told || !notice) return;
    told = true;
    notice("Help is not available on this system.");
}
