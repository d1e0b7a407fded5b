/*
 * Builds the variable's name from the number and returns getenv's own pointer, not a copy.
 */
#include "transport/port_override.h"

#include <cstdio>
#include <cstdlib>

const char* PortOverride(int portNumber) {
    char name[32];
    std::snprintf(name, sizeof name, "KNBOOT_COM%d", portNumber);
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}
