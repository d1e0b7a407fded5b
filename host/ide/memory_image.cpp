/*
 * Holds one byte per image address for two parties: the plug-in goes through ReadMemory and
 * WriteMemory, the host through Set, Get and Clear. Both test addresses with Holds and then index
 * the vectors by address minus base_. bytes_ and written_ come into being together in MakeStorage
 * and are used under mutex_. Until then a read yields kErasedByte.
 */
#include "host/ide/memory_image.h"

#include <algorithm>

namespace knqp {

MemoryImage::MemoryImage(std::uint32_t kind, std::uint32_t base, std::uint32_t size,
                         ProgressDisplay* progress)
    : kind_(kind), base_(base), size_(size), progress_(progress) {}

MemoryImage::~MemoryImage() {
    // Gives back the reference of each Advise that had no matching Unadvise.
    for (IKorvanMemorySink* sink : sinks_) sink->Release();
}

HRESULT STDMETHODCALLTYPE MemoryImage::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    // Both bases derive from IUnknown, so one must be picked; using the same one each time keeps
    // the object's COM identity stable.
    if (iid == IID_IUnknown || iid == IID_IKorvanMemoryImage) {
        *object = static_cast<IKorvanMemoryImage*>(this);
    } else if (iid == IID_IKorvanEventSource) {
        *object = static_cast<IKorvanEventSource*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MemoryImage::ReadMemory(std::uint32_t address, std::uint32_t count,
                                                  std::uint8_t* buffer, std::uint32_t* done) {
    Reported reported(observer_, [&] { return "ReadMemory(" + std::to_string(kind_) + ")"; });
    if (!buffer && count) return E_POINTER;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t a = address + i;
            // Addresses outside the image read as erased instead of failing. With base_ 0x100 and
            // size_ 0x10, four bytes from 0x10E give bytes_[14], bytes_[15], then 0xFF twice.
            buffer[i] = Holds(a) && !bytes_.empty() ? bytes_[a - base_] : kErasedByte;
        }
    }
    if (progress_) progress_->Moved(count);
    // Counts the filler bytes too, whereas WriteMemory reports just the bytes it stored.
    if (done) *done = count;
    return reported(S_OK);
}

HRESULT STDMETHODCALLTYPE MemoryImage::WriteMemory(std::uint32_t address, std::uint32_t count,
                                                   const std::uint8_t* buffer,
                                                   std::uint32_t* done) {
    Reported reported(observer_, [&] { return "WriteMemory(" + std::to_string(kind_) + ")"; });
    if (!buffer && count) return E_POINTER;
    std::uint32_t stored = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t a = address + i;
            if (!Holds(a)) continue;
            // Called after the Holds test, so a write wholly outside the image allocates nothing.
            MakeStorage();
            bytes_[a - base_] = buffer[i];
            // Set leaves this flag alone; that is how host fills and plug-in writes are told
            // apart.
            written_[a - base_] = true;
            ++stored;
        }
    }
    if (progress_) progress_->Moved(count);
    if (done) *done = stored;
    return reported(S_OK);
}

HRESULT STDMETHODCALLTYPE MemoryImage::Advise(IKorvanMemorySink* sink, std::int32_t cookie) {
    Reported reported(observer_, [&] {
        return "Advise(" + std::to_string(kind_) + "," + std::to_string(cookie) + ")";
    });
    if (!sink) return E_POINTER;
    sink->AddRef();
    sinks_.push_back(sink);
    return reported(S_OK);
}

HRESULT STDMETHODCALLTYPE MemoryImage::Unadvise(IKorvanMemorySink* sink, std::int32_t cookie) {
    Reported reported(observer_, [&] {
        return "Unadvise(" + std::to_string(kind_) + "," + std::to_string(cookie) + ")";
    });
    // A sink advised twice is listed twice, and one call drops one entry with its one reference.
    auto it = std::find(sinks_.begin(), sinks_.end(), sink);
    if (it == sinks_.end()) return E_INVALIDARG;
    sinks_.erase(it);
    sink->Release();
    return reported(S_OK);
}

HRESULT STDMETHODCALLTYPE MemoryImage::NotifyChanged(IKorvanMemorySink*) {
    Reported reported(observer_,
                      [&] { return "NotifyChanged(" + std::to_string(kind_) + ")"; });
    ++notices_;
    return reported(S_OK);
}

// Sizes both vectors in one step, so an index that is good for bytes_ is good for written_.
void MemoryImage::MakeStorage() {
    if (!bytes_.empty()) return;
    bytes_.assign(size_, kErasedByte);
    written_.assign(size_, false);
}

bool MemoryImage::HasStorage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !bytes_.empty();
}

// Keeps the storage allocated, so HasStorage stays true after a Clear.
void MemoryImage::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fill(bytes_.begin(), bytes_.end(), kErasedByte);
    std::fill(written_.begin(), written_.end(), false);
}

void MemoryImage::Set(std::uint32_t address, std::uint8_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Holds(address)) return;
    MakeStorage();
    bytes_[address - base_] = value;
}

// A result of 0xFF may be a stored byte, an untouched one or an address outside; WrittenByPlugin
// tells whether the plug-in delivered it.
std::uint8_t MemoryImage::Get(std::uint32_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Holds(address) && !bytes_.empty() ? bytes_[address - base_] : kErasedByte;
}

bool MemoryImage::WrittenByPlugin(std::uint32_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Holds(address) && !written_.empty() && written_[address - base_];
}

}  // namespace knqp
