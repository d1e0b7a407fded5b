#include "transport/win32/line_settings.h"

void ApplyLineSettings(DCB& dcb, DWORD baud) {
    // Every part the protocol relies on: a port left by another program may strip NUL bytes,
    // stop at the first line error or wait for DSR, and every byte value is data here.
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = baud;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
}

void ApplyTimeouts(COMMTIMEOUTS& timeouts, DWORD readTimeout, DWORD baud) {
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = readTimeout;
    // A write may take its bytes' line time with a millisecond to spare on each, and the read
    // time-out on top; a port that never drains (no write time-out) would stall the operation.
    const DWORD rate = baud > 0 ? baud : 1;
    timeouts.WriteTotalTimeoutMultiplier = (10000 + rate - 1) / rate + 1;
    timeouts.WriteTotalTimeoutConstant = readTimeout;
}
