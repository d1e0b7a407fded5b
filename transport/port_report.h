// When the host asks for it (KNBOOT_PORT_REPORT_FD on POSIX, KNBOOT_PORT_REPORT_HANDLE on
// Windows), the transport tells it, one line per event, why a port did not open, whether the far
// end sent anything and why a connection was lost: the plug-in's own message cannot say.
// Written where the event happens, so nothing probes the port a second time.
#pragma once

void ReportPortEvent(const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 1, 2)))
#endif
    ;
