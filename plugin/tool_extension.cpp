// IKorvanToolExtension: answered, but neither of its methods is implemented (Reserved3 is shared
// with IKorvanProgrammer, which does not implement it either).
#include "plugin/boot_loader_intef.h"

HRESULT BootLoaderIntef::Reserved4(std::int32_t) { return E_NOTIMPL; }
