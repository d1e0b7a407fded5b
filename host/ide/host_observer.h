// Who watches the plug-in's calls on the host's objects, such as a test that checks their order
// and arguments. Each object reports every call it gets, from the thread that makes it, before
// it acts. An answer stands in for the object's own result (the object acts all the same), so
// that a watcher can play a host that refuses. knqp installs none.
#pragma once

#include <optional>
#include <string>

#include "hostapi/host_services.h"
#include "platform/com.h"

namespace knqp {

class HostObserver {
public:
    virtual ~HostObserver() = default;
    // `call` is the method with its arguments, as "GetMemoryImage(8)"; `text` is the text that
    // a WriteText writes, empty for the other calls.
    virtual std::optional<HRESULT> Called(const std::string& call, const std::string& text) = 0;
};

// How a reported call names a menu or toolbar group.
inline std::string GroupName(REFGUID group) {
    return group == ProgrammerGroupId ? "ProgrammerGroupId" : "other group";
}

// One call as reported: described only when someone watches.
class Reported {
public:
    template <typename Describe>
    Reported(HostObserver* observer, Describe describe, const std::string& text = {}) {
        if (!observer) return;
        std::optional<HRESULT> answer = observer->Called(describe(), text);
        answered_ = answer.has_value();
        if (answered_) answer_ = *answer;
    }
    HRESULT operator()(HRESULT result) const { return answered_ ? answer_ : result; }

private:
    bool answered_ = false;
    HRESULT answer_ = S_OK;
};

}  // namespace knqp
