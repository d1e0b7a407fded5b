// The programmer toolbar: the Read, Write and Erase buttons over the five-image bitmap.
#include "hostapi/host_objects.h"
#include "platform/ui.h"
#include "platform/wide_text.h"
#include "plugin/boot_loader_intef.h"

namespace {

constexpr unsigned kToolbarBitmap = 210;
constexpr std::int32_t kBitmapImages = 5;
constexpr std::uint32_t kTransparentGrey = 0xC0C0C0;

struct ButtonDefinition {
    std::int32_t id;
    std::int32_t imageSelector;
    const char* caption;
};
// DestroyToolbar and ToolbarCommand repeat these ids as literals, so a changed or added button has
// to be changed there too.
constexpr ButtonDefinition kButtons[] = {
    {103, 1, "Read"},
    {104, 2, "Write"},
    {105, 4, "Erase "},
};

}  // namespace

HRESULT BootLoaderIntef::CreateToolbar(IKorvanToolbar* hostToolbar) {
    if (hostToolbar == nullptr) return S_OK;
    HBITMAP bitmap = platform::LoadResourceBitmap(kToolbarBitmap);
    context.Links().Toolbar().Share(hostToolbar);
    context.Links().Toolbar()->AddBitmap(kBitmapImages, bitmap, 0, kTransparentGrey);
    platform::FreeResourceBitmap(bitmap);
    for (const ButtonDefinition& definition : kButtons) {
        const platform::WideText caption(definition.caption);
        KorvanToolbarButton button{};
        button.commandId = definition.id;
        button.imageSelector = definition.imageSelector;
        button.caption = caption.get();
        context.Links().Toolbar()->AddButton(&button);
    }
    // Usable once an operation ends with the programmer enabled.
    for (const ButtonDefinition& definition : kButtons)
        context.Links().Toolbar()->SetButtonState(definition.id, 1);
    return S_OK;
}

HRESULT BootLoaderIntef::DestroyToolbar(IKorvanToolbar* hostToolbar) {
    if (hostToolbar != nullptr) {
        hostToolbar->RemoveButton(104);
        hostToolbar->RemoveButton(103);
        hostToolbar->RemoveButton(105);
    }
    context.Links().Toolbar().Reset();
    return S_OK;
}

// Only the command id decides. The host gets S_OK for unknown ids too, and learns nothing here of
// how an operation went.
HRESULT BootLoaderIntef::ToolbarCommand(std::int32_t, std::int32_t id, std::int32_t) {
    switch (id) {
        case 103:
            Read();
            break;
        case 104:
            Program();
            break;
        case 105:
            Erase();
            break;
        default:
            break;
    }
    return S_OK;
}

HRESULT BootLoaderIntef::Reserved6(std::int32_t, std::int32_t) { return S_OK; }
