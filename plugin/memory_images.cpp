// The host's memory images of the selected device: connecting them, the worker's reads and
// writes, and the changed flags that the progress timer reports.
#include "hostapi/host_services.h"
#include "plugin/operation_context.h"
#include "plugin/process_state.h"

namespace {

// A kind outside these five gives -1, which ReadImage and WriteImage test before they index a
// slot.
int SlotOfKind(std::uint32_t kind) {
    switch (kind) {
        case kProgramMemory:
            return kProgramSlot;
        case kConfigMemory:
            return kConfigSlot;
        case kEepromMemory:
            return kEepromSlot;
        case kIdMemory:
            return kIdSlot;
        case kTestMemory:
            return kTestSlot;
        default:
            return -1;
    }
}

}  // namespace

void OperationContext::ConnectMemoryImages() {
    const DeviceInfo& info = *state->deviceInfo;
    const struct {
        std::int32_t end;
        std::uint32_t kind;
    } regions[] = {
        {info.programEnd, kProgramMemory}, {info.eepromEnd, kEepromMemory},
        {info.configEnd, kConfigMemory},   {info.idEnd, kIdMemory},
        {info.testEnd, kTestMemory},
    };
    for (const auto& region : regions) {
        if (region.end == 0) continue;
        const int slot = SlotOfKind(region.kind);
        links.Host()->GetMemoryImage(region.kind, &links.Image(slot));
        IKorvanMemoryImage* image = links.Image(slot);
        if (image == nullptr) continue;
        links.Events(slot).Query(image, IID_IKorvanEventSource);
        if (links.Events(slot)) {
            links.Events(slot)->Advise(tables.sink, 0);
        }
    }
}

void OperationContext::DisconnectMemoryImages() {
    for (int slot = 0; slot < kImageSlots; ++slot) {
        if (links.Events(slot)) {
            links.Events(slot)->Unadvise(tables.sink, 0);
            links.Events(slot).Reset();
        }
        links.Image(slot) = nullptr;
    }
}

bool OperationContext::ReadImage(std::uint32_t kind, std::uint32_t address, std::uint32_t count,
                                std::uint8_t* buffer) {
    const int slot = SlotOfKind(kind);
    if (slot < 0 || links.Image(slot) == nullptr) return false;
    std::uint32_t done = 0;
    const HRESULT result = links.Image(slot)->ReadMemory(address, count, buffer, &done);
    return SUCCEEDED(result) && done == count;
}

void OperationContext::WriteImage(std::uint32_t kind, std::uint32_t address, std::uint32_t count,
                                 const std::uint8_t* buffer) {
    const int slot = SlotOfKind(kind);
    if (slot < 0 || links.Image(slot) == nullptr) return;
    std::uint32_t done = 0;
    links.Image(slot)->WriteMemory(address, count, buffer, &done);
}

void OperationContext::MarkChanged(int area) {
    switch (area) {
        case 0:
            programChanged = 1;
            break;
        case 1:
            idChanged = 1;
            break;
        case 2:
            eepromChanged = 1;
            break;
        case 3:
            configChanged = 1;
            break;
        default:
            break;
    }
}

void OperationContext::SetOperationRunning(int value) { operationRunning = value; }
