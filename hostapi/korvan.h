// Every host-defined interface of a programmer plug-in and its host.
#pragma once

#include "hostapi/bootloader_intef.h"
#include "hostapi/device_database.h"
#include "hostapi/host_objects.h"
#include "hostapi/host_services.h"
#include "hostapi/platform_services.h"
#include "hostapi/plugin_interfaces.h"
