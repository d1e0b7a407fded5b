// Reads back the output baud rate the kernel holds for a terminal, custom rates included.
#pragma once

// The rate in baud, or -1 where the system cannot tell.
long LineOutputBaud(int fd);
