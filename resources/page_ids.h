/* Identifiers of the settings-page dialog templates and their controls, shared by dialogs.rc and
   the page code. Plain defines only: the resource compiler reads this file too. */
#ifndef KN_RESOURCES_PAGE_IDS_H
#define KN_RESOURCES_PAGE_IDS_H

#define IDD_MEMORY_RANGES 205
#define IDD_COMMUNICATIONS 207

/* Communications page (template 207). */
#define IDC_COM1 202
#define IDC_COM2 203
#define IDC_COM3 204
#define IDC_COM4 205
#define IDC_USB 206
#define IDC_BAUD_LIST 210

/* Memory Ranges page (template 205). */
#define IDC_RANGE_START 202
#define IDC_RANGE_END 203
#define IDC_PROGRAM_MEMORY 204
#define IDC_CONFIG_BITS 205
#define IDC_ID_LOCATION 206
#define IDC_EEPROM_DATA 207
#define IDC_CALIBRATION_MEMORY 208
#define IDC_TEST_MEMORY 209
#define IDC_START_HEX 223
#define IDC_END_HEX 224
#define IDC_ERASE_ALL 225
#define IDC_PRESERVE_EEPROM 226
#define IDC_RESET_ADDRESSES 229

#define IDC_NO_ID (-1)

#endif
