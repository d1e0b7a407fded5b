// Turning a page object into a page of the host's sheet. Each binding takes ownership of the page
// and deletes it when the sheet releases it; on failure the page is deleted at once.
#pragma once

#include <memory>

#include "pages/property_pages.h"
#include "pages/settings_page.h"

namespace pages {

// Through the host's platform services; `handle` receives what the host's page adder takes.
bool MakeHeadlessPage(IKnPlatformServices* services, std::unique_ptr<SettingsPage> page,
                      void** handle);

// A real property sheet page over the dialog template in `module`; false on a system without
// them.
bool MakeDialogPage(HINSTANCE module, std::unique_ptr<SettingsPage> page, HPROPSHEETPAGE* handle);

}  // namespace pages
