// Creates the plug-in object through COM after registration, as the host does, and asks it for
// every interface of its map. Prints one line per check; exit status 0 when all hold.
//   create_object registered     the class must be creatable
//   create_object unregistered   the class must be unknown to COM
#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// Reaches the plug-in through the COM runtime alone, with class and interface identifiers written
// out here, so it sees what the registry and the DLL really offer. main initialises COM, runs the
// check named by its argument and returns its status; a wrong command line gives 2. Check prints
// each result and counts failures in a shared counter, which decides between status 0 and 1.
// Registered keeps the queried pointers until it has compared them, then releases them.
constexpr CLSID kClsid = {
    0xA0D37B12, 0x3483, 0x4FED, {0x8F, 0x1E, 0x21, 0x42, 0x05, 0x45, 0x46, 0xB8}};
// Registered expects COM to refuse this class even though the plug-in itself is registered.
constexpr CLSID kSecondClass = {
    0x6145A980, 0xF470, 0x4191, {0x8D, 0xEB, 0xF7, 0x6A, 0xDD, 0x5D, 0x57, 0xB0}};

// Registered compares the pointers of entries 0, 3 and 7 by position, so inserting or moving an
// entry of kMap means adjusting those indices.
struct Entry {
    const char* name;
    IID iid;
};
// The interface map in lookup order.
const Entry kMap[] = {
    {"IBootLoaderIntef",
     {0x9F4A5A38, 0x15A9, 0x4A2A, {0x8A, 0x6C, 0x89, 0x23, 0x84, 0xD9, 0xE1, 0x02}}},
    {"ISupportErrorInfo",
     {0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}}},
    {"IKorvanToolPlugin",
     {0xCAEAA2BF, 0xC591, 0x4C36, {0x83, 0x61, 0x0D, 0xD8, 0x91, 0xE7, 0x94, 0x36}}},
    {"IKorvanProgrammer",
     {0x1DA7DC2D, 0x1435, 0x4CA5, {0x9E, 0xD1, 0xB5, 0xA1, 0x90, 0x81, 0x0F, 0x27}}},
    {"IKorvanMenuProvider",
     {0x855B0280, 0xE3BB, 0x11D3, {0x9D, 0x8F, 0x00, 0x60, 0x08, 0x36, 0x8E, 0x4D}}},
    {"IKorvanToolExtension",
     {0xB978BA78, 0xDC06, 0x4972, {0x85, 0x6A, 0x21, 0x37, 0x79, 0xEF, 0xE9, 0x2D}}},
    {"IKorvanPropertyPageProvider",
     {0xA90B34D3, 0x261F, 0x4D46, {0x83, 0xB0, 0xFC, 0x97, 0x3F, 0xDA, 0x5E, 0xEB}}},
    {"IKorvanProgrammer2",
     {0x439CBC36, 0x22D4, 0x431C, {0x8E, 0x42, 0x38, 0x9E, 0x66, 0x7D, 0x1C, 0x30}}},
    {"IKorvanMemorySink",
     {0xF4ADAC3E, 0x7D4A, 0x45CA, {0xA4, 0xDB, 0xE1, 0x1A, 0x0C, 0x57, 0x60, 0x05}}},
    {"IKorvanToolbarProvider",
     {0xEF44DA61, 0xEEB3, 0x11D3, {0x9D, 0x8F, 0x00, 0x60, 0x08, 0x36, 0x8E, 0x4D}}},
};
constexpr IID kUnknownIid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

int failures = 0;

// Only ok decides the outcome; hr is just printed, so the pointer comparisons pass S_OK.
void Check(bool ok, const char* what, HRESULT hr) {
    std::printf("%s: %s (0x%08lX)\n", ok ? "ok" : "FAIL", what, static_cast<unsigned long>(hr));
    if (!ok) ++failures;
}

int Registered() {
    IUnknown* object = nullptr;
    HRESULT hr = CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&object));
    Check(SUCCEEDED(hr) && object != nullptr, "CoCreateInstance BootLoaderIntef", hr);
    if (object == nullptr) return 1;

    // Starts as all null, which lets the release loop skip a query that gave nothing.
    void* pointers[sizeof kMap / sizeof kMap[0]] = {};
    for (std::size_t i = 0; i < sizeof kMap / sizeof kMap[0]; ++i) {
        hr = object->QueryInterface(kMap[i].iid, &pointers[i]);
        char what[96];
        std::snprintf(what, sizeof what, "QueryInterface %s", kMap[i].name);
        Check(hr == S_OK && pointers[i] != nullptr, what, hr);
    }
    // Entries 3 and 7 must give the same address, so one method table has to serve both
    // interfaces.
    Check(pointers[3] == pointers[7], "IKorvanProgrammer2 is the IKorvanProgrammer table", S_OK);
    Check(static_cast<void*>(object) == pointers[0], "IUnknown is the IBootLoaderIntef table",
          S_OK);

    // Starts as a non-null value, so the check proves that the failed query cleared it.
    void* none = &none;
    hr = object->QueryInterface(kUnknownIid, &none);
    Check(hr == E_NOINTERFACE && none == nullptr, "an unknown IID gives E_NOINTERFACE", hr);

    // Each successful query added a reference. The cast works for any of them because every COM
    // interface begins with the IUnknown methods.
    for (void* pointer : pointers) {
        if (pointer != nullptr) static_cast<IUnknown*>(pointer)->Release();
    }
    object->Release();

    IUnknown* second = nullptr;
    hr = CoCreateInstance(kSecondClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                          reinterpret_cast<void**>(&second));
    Check(FAILED(hr) && second == nullptr, "BootLoaderInter is not creatable", hr);
    if (second != nullptr) second->Release();
    return failures == 0 ? 0 : 1;
}

int Unregistered() {
    IUnknown* object = nullptr;
    const HRESULT hr = CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                        reinterpret_cast<void**>(&object));
    // Insists on this one code, so a class that is registered but fails to load does not pass.
    Check(hr == REGDB_E_CLASSNOTREG && object == nullptr, "BootLoaderIntef is not registered", hr);
    if (object != nullptr) object->Release();
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 ||
        (std::strcmp(argv[1], "registered") != 0 && std::strcmp(argv[1], "unregistered") != 0)) {
        std::fprintf(stderr, "usage: create_object registered|unregistered\n");
        return 2;
    }
    // Must come before any CoCreateInstance; both checks release their objects before
    // CoUninitialize runs.
    CoInitialize(nullptr);
    const int status = std::strcmp(argv[1], "registered") == 0 ? Registered() : Unregistered();
    CoUninitialize();
    std::fflush(stdout);
    return status;
}
