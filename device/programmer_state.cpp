/*
 * Sets up the programming choices for a device and restores their defaults. The constructor builds
 * the device description first, since the family that ResetSelections needs is made from it.
 * ResetSelections then derives the selections from the areas present.
 */
#include "device/programmer_state.h"

#include "device/device_family.h"

ProgrammerState::ProgrammerState(DeviceDatabase* database) : deviceDatabase(database) {
    BuildDeviceInfo();
    eraseAllBeforeProgram = 1;
    preserveEeprom = 0;
}

int ProgrammerState::ResetSelections(const DeviceFamily& family) {
    if (programUnavailable == 0) programSelected = 1;
    configSelected = 1;
    eepromSelected = deviceInfo->eepromEnd != 0 ? 1 : 0;
    idSelected = deviceInfo->idEnd != 0 && family.HasIdMemory() != 0 ? 1 : 0;
    calibrationSelected = deviceInfo->calibrationAddress != 0 ? 1 : 0;
    rangeStart = deviceInfo->programStart;
    rangeEnd = deviceInfo->programEnd;
    const int eraseOptions = family.EraseOptionsAvailable();
    // The erase choices are only cleared here; a device that has them keeps its current ones.
    if (eraseOptions == 0) {
        eraseAllBeforeProgram = 0;
        preserveEeprom = 0;
    }
    return eraseOptions;
}
