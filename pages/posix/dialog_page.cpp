#include "pages/sheet_page_factory.h"

namespace pages {

// No dialog system here: pages exist only through a host's platform services.
bool MakeDialogPage(HINSTANCE, std::unique_ptr<SettingsPage> page, HPROPSHEETPAGE* handle) {
    page.reset();
    *handle = nullptr;
    return false;
}

}  // namespace pages
