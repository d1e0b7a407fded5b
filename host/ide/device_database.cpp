/*
 * Presents one device record to the plug-in as COM objects: a name, numbered properties and
 * enumerators over child objects. The database keeps its own copy of the record, and GetCollection
 * builds new children from it on each call. Children copy the values they need, so they can
 * outlive the database. Each object starts with one reference belonging to its creator and deletes
 * itself when the last is released.
 */
#include "host/ide/device_database.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "host/ide/com_object.h"
#include "platform/utf8.h"

namespace host {
namespace {

// Reference counting and QueryInterface for an object with one interface besides IUnknown.
template <typename Interface>
class ComObject : public Interface {
public:
    explicit ComObject(REFIID iid) : iid_(iid) {}
    // Release deletes through this base class, so the destructor must be virtual for Enumerator to
    // let go of its items.
    virtual ~ComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return knqp::QueryOne(static_cast<Interface*>(this), iid_, iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because no member may be read after the delete. The atomic
        // decrement lets only one of several concurrent callers see 0.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    const IID iid_;
    std::atomic<ULONG> references_{1};
};

class ReservedMemory final : public ComObject<ReservedMemoryDescription> {
public:
    explicit ReservedMemory(std::int32_t count)
        : ComObject(IID_ReservedMemoryDescription), count_(count) {}

    HRESULT STDMETHODCALLTYPE GetReservedCount(std::int32_t* count) override {
        if (count == nullptr) return E_POINTER;
        *count = count_;
        return S_OK;
    }

private:
    std::int32_t count_;
};

class Processor final : public ComObject<ProcessorDescription> {
public:
    explicit Processor(const formats::DeviceRecord& device)
        : ComObject(IID_ProcessorDescription),
          deviceId_(device.deviceId),
          optionState_(device.optionState),
          alignment_(device.alignment),
          blockSize_(device.blockSize),
          blockSizeFails_(device.blockSizeFails) {}

    HRESULT STDMETHODCALLTYPE GetDeviceId(std::int32_t* id) override {
        return Answer(id, deviceId_);
    }
    HRESULT STDMETHODCALLTYPE GetOptionState(std::int32_t* state) override {
        return Answer(state, optionState_);
    }
    HRESULT STDMETHODCALLTYPE GetBlockSize(std::int32_t* size) override {
        // This comes before the null test in Answer, so a device marked this way gives E_FAIL even
        // for a null pointer.
        if (blockSizeFails_) return E_FAIL;
        return Answer(size, blockSize_);
    }
    HRESULT STDMETHODCALLTYPE GetAlignment(std::int32_t* alignment) override {
        return Answer(alignment, alignment_);
    }

private:
    static HRESULT Answer(std::int32_t* out, std::int32_t value) {
        if (out == nullptr) return E_POINTER;
        *out = value;
        return S_OK;
    }

    std::int32_t deviceId_, optionState_, alignment_, blockSize_;
    bool blockSizeFails_;
};

// Standard enumerator over a fixed list; holds one reference to each item.
class Enumerator final : public ComObject<IEnumUnknown> {
public:
    // Takes over one reference per item without adding any; the caller must already hold them and
    // must not release them afterwards.
    explicit Enumerator(std::vector<IUnknown*> items, std::size_t position = 0)
        : ComObject(IID_IEnumUnknown), items_(std::move(items)), position_(position) {}
    ~Enumerator() override {
        for (IUnknown* item : items_) item->Release();
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG count, IUnknown** items, ULONG* fetched) override {
        // fetched may be null only when one item is asked for, since the return value then tells
        // whether it was delivered.
        if (items == nullptr || (fetched == nullptr && count != 1)) return E_POINTER;
        ULONG delivered = 0;
        while (delivered < count && position_ < items_.size()) {
            IUnknown* item = items_[position_++];
            // The caller gets a reference of its own, and the enumerator keeps the one its
            // destructor releases.
            item->AddRef();
            items[delivered++] = item;
        }
        if (fetched != nullptr) *fetched = delivered;
        // With three items and position 2, Next(5) delivers one item, sets fetched to 1 and
        // returns S_FALSE.
        return delivered == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        // position_ never passes the end, so this cannot wrap, and comparing with what is left
        // avoids an overflowing sum. Skipping too far stops at the end.
        const std::size_t left = items_.size() - position_;
        if (count > left) {
            position_ = items_.size();
            return S_FALSE;
        }
        position_ += count;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumUnknown** copy) override {
        if (copy == nullptr) return E_POINTER;
        // Both enumerators will release every item, so the copy needs its own references. It
        // starts at the current position and then moves independently.
        for (IUnknown* item : items_) item->AddRef();
        *copy = new Enumerator(items_, position_);
        return S_OK;
    }

private:
    std::vector<IUnknown*> items_;
    std::size_t position_;
};

class Database final : public ComObject<DeviceDatabase> {
public:
    explicit Database(formats::DeviceRecord device)
        : ComObject(IID_DeviceDatabase), device_(std::move(device)) {}

    HRESULT STDMETHODCALLTYPE GetDeviceName(OLECHAR** name) override {
        if (name == nullptr) return E_POINTER;
        const std::u16string wide = platform::Utf8ToUtf16(device_.name.c_str(), u'?');
        // The string needs room for a terminating zero. It comes from the COM task allocator
        // because the caller frees it, by convention with CoTaskMemFree.
        auto* text = static_cast<OLECHAR*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
        *name = text;
        if (text == nullptr) return E_OUTOFMEMORY;
        for (std::size_t i = 0; i < wide.size(); ++i) text[i] = static_cast<OLECHAR>(wide[i]);
        text[wide.size()] = 0;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetProperty(std::int32_t id, std::int32_t* value) override {
        if (value == nullptr) return E_POINTER;
        *value = device_.Property(id);
        return S_OK;
    }

    // A known collection that the device lacks gives S_OK and an empty enumerator; an unknown id
    // gives E_FAIL and leaves *items null.
    HRESULT STDMETHODCALLTYPE GetCollection(std::int32_t id, IEnumUnknown** items) override {
        if (items == nullptr) return E_POINTER;
        *items = nullptr;
        std::vector<IUnknown*> list;
        if (id == kReservedMemoryCollection) {
            // The new object's initial reference passes through the list to the enumerator, so no
            // AddRef or Release is needed here.
            if (device_.hasReservedMemory) list.push_back(new ReservedMemory(device_.reservedCount));
        } else if (id == kProcessorCollection) {
            if (device_.hasProcessor) list.push_back(new Processor(device_));
        } else {
            return E_FAIL;
        }
        *items = new Enumerator(std::move(list));
        return S_OK;
    }

private:
    formats::DeviceRecord device_;
};

}  // namespace

DeviceDatabase* CreateDeviceDatabase(const formats::DeviceRecord& device) {
    return new Database(device);
}

}  // namespace host
