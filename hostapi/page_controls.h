/* The controls of the plug-in's two settings pages that a host operates, by id: the same ids on
   the Win32 dialogs and on the headless pages. Plain defines only: the resource compiler reads
   this file too. */
#ifndef KN_HOSTAPI_PAGE_CONTROLS_H
#define KN_HOSTAPI_PAGE_CONTROLS_H

/* Communications page. */
#define IDC_COM1 202
#define IDC_COM2 203
#define IDC_COM3 204
#define IDC_COM4 205
#define IDC_USB 206
#define IDC_BAUD_LIST 210

/* Memory Ranges page. */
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

#endif
