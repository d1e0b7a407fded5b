/*
 * Finds a page's layout by scanning the generated kTemplates table; an unknown id comes back with
 * a null control list and count 0.
 */
#include "pages/page_templates.h"

#include <iterator>

#include "resources/page_ids.h"

namespace pages {
namespace {

#include "dialog_controls.inc"

}  // namespace

PageTemplate FindPageTemplate(int templateId) {
    for (const PageTemplate& layout : kTemplates) {
        if (layout.id == templateId) return layout;
    }
    return {templateId, 0, 0, nullptr, 0};
}

bool HasId(const ControlSpec& control) {
    return control.id != IDC_NO_ID;
}

}  // namespace pages
