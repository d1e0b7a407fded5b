// What a request of the host asks the plug-in's worker to run; 6 is not used.
#pragma once

#include <cstdint>

enum OperationCode : std::int32_t {
    kEnableOperation = 0,
    kDisableOperation = 1,
    kProgramOperation = 2,
    kVerifyOperation = 3,
    kReadOperation = 4,
    kBlankCheckOperation = 5,  // accepted; runs nothing
    kEraseOperation = 7,
};
