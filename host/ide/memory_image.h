// One memory image of the selected device over a byte array: image addresses base .. base+size-1,
// one byte each. The host fills it before a program operation and reads it after a read; every
// byte remembers whether the plug-in has written it since the last fill, so that a byte that a
// read never delivered is never taken for a byte of the target.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "host/cli/progress_display.h"
#include "host/ide/com_object.h"
#include "host/ide/host_observer.h"
#include "hostapi/host_services.h"
#include "hostapi/plugin_interfaces.h"

namespace knqp {

constexpr std::uint8_t kErasedByte = 0xFF;

class MemoryImage final : public IKorvanMemoryImage, public IKorvanEventSource {
public:
    MemoryImage(std::uint32_t kind, std::uint32_t base, std::uint32_t size,
                ProgressDisplay* progress);
    ~MemoryImage();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    KNQP_IUNKNOWN_METHODS(references_)

    HRESULT STDMETHODCALLTYPE ReadMemory(std::uint32_t address, std::uint32_t count,
                                         std::uint8_t* buffer, std::uint32_t* done) override;
    HRESULT STDMETHODCALLTYPE WriteMemory(std::uint32_t address, std::uint32_t count,
                                          const std::uint8_t* buffer,
                                          std::uint32_t* done) override;

    HRESULT STDMETHODCALLTYPE Advise(IKorvanMemorySink* sink, std::int32_t cookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(IKorvanMemorySink* sink, std::int32_t cookie) override;
    HRESULT STDMETHODCALLTYPE NotifyChanged(IKorvanMemorySink* sink) override;

    std::uint32_t Kind() const { return kind_; }
    std::uint32_t Base() const { return base_; }
    std::uint32_t Size() const { return size_; }
    bool Holds(std::uint32_t address) const {
        return address >= base_ && address - base_ < size_;
    }
    // Storage is made at the first byte stored: an image nobody writes (as for enable) costs
    // nothing, however large the device.
    bool HasStorage() const;

    // Every byte erased and not yet written by the plug-in.
    void Clear();
    void Set(std::uint32_t address, std::uint8_t value);
    std::uint8_t Get(std::uint32_t address) const;
    bool WrittenByPlugin(std::uint32_t address) const;
    int ChangeNotices() const { return notices_; }
    void Observe(HostObserver* observer) { observer_ = observer; }

private:
    ReferenceCount references_;
    std::uint32_t kind_;
    std::uint32_t base_;
    std::uint32_t size_;
    ProgressDisplay* progress_;
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> bytes_;
    std::vector<bool> written_;
    void MakeStorage();  // with mutex_ held
    std::vector<IKorvanMemorySink*> sinks_;
    int notices_ = 0;
    HostObserver* observer_ = nullptr;
};

}  // namespace knqp
