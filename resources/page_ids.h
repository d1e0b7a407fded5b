/* Identifiers of the settings-page dialog templates and their controls, shared by dialogs.rc and
   the page code; the controls a host operates are the host contract's. Plain defines only: the
   resource compiler reads this file too. */
#ifndef KN_RESOURCES_PAGE_IDS_H
#define KN_RESOURCES_PAGE_IDS_H

#include "hostapi/page_controls.h"

#define IDD_MEMORY_RANGES 205
#define IDD_COMMUNICATIONS 207

/* The pages' labels, which nothing addresses. */
#define IDC_NO_ID (-1)

#endif
