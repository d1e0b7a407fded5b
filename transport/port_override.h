// The environment may name the device behind a port number, e.g. KNBOOT_COM1=/dev/pts/3.
#pragma once

// The value of KNBOOT_COM<portNumber> when it is set and not empty, else nullptr.
const char* PortOverride(int portNumber);
