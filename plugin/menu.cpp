// The programmer menu: its entries, their usable or greyed state and their commands.
#include "hostapi/host_objects.h"
#include "hostapi/host_services.h"
#include "platform/ui.h"
#include "platform/wide_text.h"
#include "plugin/boot_loader_intef.h"
#include "plugin/process_state.h"

namespace {

// Each number from here to kSettings is both the command identifier and the resource number of the
// entry's text. Read, program and erase also share 103 to 105 with the toolbar buttons in
// plugin/operation.cpp.
constexpr std::int32_t kEnable = 101;
constexpr std::int32_t kDisable = 102;
constexpr std::int32_t kRead = 103;
constexpr std::int32_t kProgram = 104;
constexpr std::int32_t kErase = 105;
constexpr std::int32_t kSettings = 106;
constexpr int kMenuTextSize = 64;

// Separators carry their position in the list as identifier.
constexpr std::int32_t kMenuEntries[] = {0, kEnable, kDisable, 3, kRead, kProgram, kErase, 7,
                                         kSettings};

// The separators' positions 0, 3 and 7 lie below 101, so one comparison tells them from commands.
// A new command must be numbered 101 or higher.
bool IsSeparator(std::int32_t id) { return id < kEnable; }

}  // namespace

HRESULT BootLoaderIntef::BuildMenu(IKorvanMenu* menu) {
    // Starting again at 0 makes RemoveMenu work from the entries of the latest build only.
    menuItemCount = 0;
    if (menu == nullptr) return S_OK;
    for (const std::int32_t id : kMenuEntries) {
        KorvanMenuItem item{};
        item.commandId = id;
        item.flags = kMenuItemFlags;
        char text[kMenuTextSize] = {};
        if (IsSeparator(id)) {
            item.kind = kMenuSeparator;
            menu->AddItem(&item);
        } else {
            item.kind = kMenuText;
            platform::LoadResourceString(static_cast<unsigned>(id), text, kMenuTextSize);
            // The item only points at the wide text, so the conversion has to stay alive until
            // AddItem returns; both therefore sit in the same block.
            const platform::WideText wide(text);
            item.text = wide.get();
            menu->AddItem(&item);
        }
        // Separators are recorded too, since RemoveMenu takes out every recorded identifier. The
        // test keeps the write inside the array.
        if (menuItemCount < kMenuItemCapacity) menuItemIds[menuItemCount++] = id;
    }
    return S_OK;
}

HRESULT BootLoaderIntef::RemoveMenu(IKorvanMenu* menu) {
    if (menu == nullptr) return S_OK;
    for (std::uint32_t i = 0; i < menuItemCount; ++i) menu->RemoveItem(menuItemIds[i]);
    return S_OK;
}

HRESULT BootLoaderIntef::ExecuteCommand(std::int32_t, std::int32_t id) {
    switch (id) {
        case kSettings:
            return pages.ShowSettings();
        case kEnable:
            Enable();
            break;
        case kDisable:
            Disable();
            break;
        case kRead:
            Read();
            break;
        case kProgram:
            return Program();
        case kErase:
            Erase();
            break;
        default:
            break;
    }
    return S_OK;
}

HRESULT BootLoaderIntef::UpdateCommand(IKorvanCommandState* commandState, std::int32_t id) {
    if (commandState == nullptr) return S_OK;
    const bool running = operationRunning == 1;
    const bool enabled = context.Enabled();
    switch (id) {
        case kEnable:
            commandState->SetCommandState(id, enabled || running ? 1 : 0);
            break;
        case kSettings:
            commandState->SetCommandState(id, running ? 1 : 0);
            break;
        case kDisable:
        case kRead:
        case kProgram:
        case kErase:
            commandState->SetCommandState(id, !enabled || running ? 1 : 0);
            break;
        default:
            break;
    }
    // The pages refuse changes themselves while an operation runs.
    if (id == kSettings) commandState->SetCommandState(kSettings, 0);
    return S_OK;
}
