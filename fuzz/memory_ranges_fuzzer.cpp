// The Memory Ranges page driven through its headless binding: a device layout from the first
// six bytes (the last: press Reset Addresses, leave a field as it is), then the texts typed
// into the start and end fields (split at a NUL byte), then Apply. A typed range that the device
// allows is stored without a message; any other leaves the stored range as it was and explains why.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "device/device_family.h"
#include "device/programmer_state.h"
#include "fuzz/check.h"
#include "fuzz/hex_reading.h"
#include "hostapi/platform_services.h"
#include "pages/property_pages.h"
#include "resources/page_ids.h"

namespace {

constexpr std::size_t kHeaderSize = 6;
// The range check reads this many characters of a field.
constexpr std::size_t kFieldLength = 29;

// Messages are counted, not shown: the count tells a refused range from an accepted one.
class Host : public pages::PageHost {
  public:
    void WritePortSetting() override {}
    void OutputMessage(const char*) override { ++messages; }
    void ShowHelp(int) override {}
    void PageDestroyed(const void*) override {}

    int messages = 0;
};

// Stands in for the platform and lives on the caller's stack, so AddRef and Release return fixed
// counts and free nothing.
class Services : public IKnPlatformServices {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SetTimer(std::uint32_t, IKnTimerCallback*, std::uint32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE KillTimer(std::uint32_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PumpOne(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE HurryTimers(IKnTimerCallback*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MessageBox(const OLECHAR*, const OLECHAR*, std::uint32_t,
                                         std::int32_t* answer) override {
        *answer = kAnswerOk;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreatePage(IKnSettingsPage* created, void** handle) override {
        // The page is kept instead of being shown, with a reference of its own that the test
        // releases at the end.
        created->AddRef();
        page = created;
        *handle = created;
        return S_OK;
    }

    IKnSettingsPage* page = nullptr;
};

struct Range {
    std::int32_t start;
    std::int32_t end;
};

// The rule worked out apart from the page's code: the range lies within program memory, starts on
// a multiple of the alignment and ends just before one, or at programEnd. With alignment 64,
// 0x1000 to 0x103F passes because 0x103F % 64 is 63; an end of 0x1040 passes only if it is
// programEnd.
bool Allowed(const DeviceInfo& info, std::int32_t alignment, Range range) {
    if (range.end < range.start || range.start < info.programStart || range.end > info.programEnd) {
        return false;
    }
    return range.start % alignment == 0 &&
           (range.end % alignment == alignment - 1 || range.end == info.programEnd);
}

std::basic_string<OLECHAR> Typed(const std::string& text) {
    std::basic_string<OLECHAR> wide;
    // Through unsigned char, so that a byte such as 0xE9 becomes 0x00E9 and is not sign-extended.
    for (char c : text) wide.push_back(static_cast<OLECHAR>(static_cast<unsigned char>(c)));
    return wide;
}

std::string Hex(std::int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
    return text;
}

std::int32_t Field(const std::string& text) {
    // Characters after the 29th do not count: 29 blanks and then "10" read as no number. The
    // result -1 alone proves nothing, since "ffffffff" gives it too; Reads tells the two apart.
    const fuzz::HexReading reading = fuzz::ReadHex(text.substr(0, kFieldLength).c_str());
    return reading.read ? fuzz::Saturated32(reading) : -1;
}

bool Reads(const std::string& text) {
    return fuzz::ReadHex(text.substr(0, kFieldLength).c_str()).read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeaderSize) return 0;
    ProgrammerState state(nullptr);
    DeviceInfo& info = *state.deviceInfo;
    info.familyCode = 128;
    info.programStart = data[0] << 4;
    // The top bit of data[1] picks the largest 32-bit signed end. Otherwise the mask keeps the end
    // at or below 0xFF0 + 0x7FFFFF, so the sum cannot overflow.
    info.programEnd =
        (data[1] & 0x80) != 0
            ? 0x7FFFFFFF
            : info.programStart + ((data[1] << 16 | data[2] << 8 | data[3]) & 0x7FFFFF);
    // Alignments a device description gives, and a few it should not.
    info.rangeAlignment = static_cast<std::int8_t>(data[4]);
    // Zero, one and negative values mean no alignment, which also keeps the modulo in Allowed from
    // dividing by zero; byte 0x80 becomes -128 and so 1.
    const std::int32_t alignment = info.rangeAlignment > 1 ? info.rangeAlignment : 1;
    state.programSelected = 1;
    state.rangeStart = info.programStart;
    state.rangeEnd = info.programEnd;
    const std::unique_ptr<DeviceFamily> family = CreateDeviceFamily(state);

    const std::string rest(reinterpret_cast<const char*>(data + kHeaderSize), size - kHeaderSize);
    // Without a NUL the whole rest is the start text and the end text is empty.
    const std::size_t split = rest.find('\0');
    const std::string startText = rest.substr(0, split);
    std::string endText = split == std::string::npos ? std::string() : rest.substr(split + 1);
    endText = endText.substr(0, endText.find('\0'));

    const Range before{state.rangeStart, state.rangeEnd};
    Host host;
    Services services;
    HPROPSHEETPAGE handle = nullptr;
    FUZZ_CHECK(pages::CreateMemoryRangesPage(
                   pages::PageContext{std::make_shared<pages::PageLink>(
                                          pages::PageLink{&host, &state, family.get()}),
                                      &services, nullptr},
                   &handle) != nullptr);
    IKnSettingsPage* page = services.page;
    FUZZ_CHECK(page != nullptr && page->Realise() == S_OK);
    // What each field shows when Apply reads it.
    std::string shownStart = Hex(state.rangeStart);
    std::string shownEnd = Hex(state.rangeEnd);
    // Reset comes before typing, so typed text replaces what it filled in. It shows 0 as the
    // start, not programStart, so on a device that starts higher the range is refused unless a
    // start is typed.
    if ((data[5] & 1) != 0) {
        FUZZ_CHECK(page->Click(IDC_RESET_ADDRESSES) == S_OK);
        shownStart = "0";
        shownEnd = Hex(info.programEnd);
    }
    if ((data[5] & 2) == 0) {
        FUZZ_CHECK(page->SetText(IDC_RANGE_START, Typed(startText).c_str()) == S_OK);
        shownStart = startText;
    }
    if ((data[5] & 4) == 0) {
        FUZZ_CHECK(page->SetText(IDC_RANGE_END, Typed(endText).c_str()) == S_OK);
        shownEnd = endText;
    }
    std::int32_t result = -1;
    FUZZ_CHECK(page->Apply(&result) == S_OK && result == 0);

    const Range stored{state.rangeStart, state.rangeEnd};
    const bool allowed = Reads(shownStart) && Reads(shownEnd) &&
                         Allowed(info, alignment, Range{Field(shownStart), Field(shownEnd)});
    if (allowed) {
        FUZZ_CHECK(stored.start == Field(shownStart) && stored.end == Field(shownEnd));
        FUZZ_CHECK(host.messages == 0);
    } else {
        // A refusal must leave both ends alone, even if only one was bad, and give exactly one
        // message.
        FUZZ_CHECK(stored.start == before.start && stored.end == before.end);
        FUZZ_CHECK(host.messages == 1);
    }
    FUZZ_CHECK(page->Destroy() == S_OK);
    // Gives back the reference taken in CreatePage, after Destroy and while the host and state
    // that the page's link points to still exist.
    page->Release();
    return 0;
}
