/*
 * Creates a settings page, makes it a page of the host's sheet and returns a plain pointer to it.
 * CreatePage hands ownership to MakeSheetPage, where the presence of platform services picks the
 * headless or the dialog binding. The returned pointer does not own the page: the binding deletes
 * it when the sheet releases it, so callers must drop the pointer then. The port-control functions
 * take such a pointer and ignore null.
 */
#include "pages/property_pages.h"

#include <memory>
#include <utility>

#include "pages/communications_page.h"
#include "pages/memory_ranges_page.h"
#include "pages/sheet_page_factory.h"

namespace pages {
namespace {

// A host that offers platform services gets headless pages, on any system; otherwise the page is
// a real property sheet page, where the system has them.
bool MakeSheetPage(const PageContext& context, std::unique_ptr<SettingsPage> page,
                   HPROPSHEETPAGE* handle) {
    *handle = nullptr;
    if (context.services != nullptr) {
        void* created = nullptr;
        if (!MakeHeadlessPage(context.services, std::move(page), &created)) return false;
        *handle = static_cast<HPROPSHEETPAGE>(created);
        return true;
    }
    return MakeDialogPage(context.module, std::move(page), handle);
}

template <typename Page>
Page* CreatePage(const PageContext& context, std::unique_ptr<Page> page, HPROPSHEETPAGE* handle) {
    // Taken before the move empties `page`. On failure the binding has already deleted the object,
    // so this pointer is replaced by nullptr.
    Page* created = page.get();
    return MakeSheetPage(context, std::move(page), handle) ? created : nullptr;
}

}  // namespace

CommunicationsPage* CreateCommunicationsPage(const PageContext& context, HPROPSHEETPAGE* handle) {
    return CreatePage(context, std::make_unique<CommunicationsPage>(context.link),
                      handle);
}

MemoryRangesPage* CreateMemoryRangesPage(const PageContext& context, HPROPSHEETPAGE* handle) {
    return CreatePage(
        context, std::make_unique<MemoryRangesPage>(context.link), handle);
}

void DisablePortControls(CommunicationsPage* page) {
    if (page != nullptr) page->DisablePortControls();
}

void EnablePortControls(CommunicationsPage* page) {
    if (page != nullptr) page->EnablePortControls();
}

}  // namespace pages
