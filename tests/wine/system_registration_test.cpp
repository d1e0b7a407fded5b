// Registration and help against the real system calls, run under Wine. This program carries the
// plug-in's resources, so it registers itself in place of the DLL; its registry traces are removed
// again by each test.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "plugin/win32/help_viewer.h"
#include "plugin/module_info.h"
#include "plugin/registration.h"
#include "plugin/win32/system_registration.h"

namespace {

// A null name gives the handle of the running program, which the tests pass wherever the plug-in
// would pass the handle of its DLL.
HMODULE Self() {
    return GetModuleHandleA(nullptr);
}

std::string SelfPath() {
    char buffer[MAX_PATH + 1];
    // The returned length leaves out the closing zero, so the string is built from exactly that
    // many characters; a failed call returns 0 and gives an empty path.
    const DWORD length = GetModuleFileNameA(Self(), buffer, sizeof buffer);
    return std::string(buffer, length);
}

// Drops the folder and then the last extension: "C:\t\reg.test.exe" becomes "reg.test". The tests
// expect this as the module's key name and as the last part of its registry path.
std::string SelfName() {
    std::string name = SelfPath().substr(SelfPath().find_last_of('\\') + 1);
    return name.substr(0, name.find_last_of('.'));
}

// A key that is there but cannot be opened for reading counts as absent too, since any error gives
// false.
bool KeyExists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::string StringValue(HKEY root, const std::string& path, const char* name) {
    char buffer[1024] = {};
    // RRF_RT_REG_SZ accepts plain strings alone, so a missing key, a value of another type and a
    // text too long for the buffer all come back as "<missing>". An empty name reads the key's
    // default value.
    DWORD size = sizeof buffer - 1;
    if (RegGetValueA(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return "<missing>";
    return buffer;
}

// The real calls, with one step failing as the system would fail it and the boxes recorded.
class OneFailingStep : public ModuleInfoSystem {
  public:
    // Steps 1 to 5 pick the call that fails, in the order path, size, data, FileVersion,
    // ProductVersion; 0 lets all of them through to the system.
    explicit OneFailingStep(int step) : step_(step) {}
    std::vector<std::string> errors;

    bool ModuleFileName(void* module, std::string* path, std::uint32_t* error) override {
        // ERROR_INSUFFICIENT_BUFFER is 122, the number the expected text for step 1 shows in
        // brackets; step 2 works the same way with 1813.
        if (step_ == 1) return Fail(error, ERROR_INSUFFICIENT_BUFFER);
        return real_.ModuleFileName(module, path, error);
    }
    bool VersionInfoSize(const std::string& path, std::uint32_t* size,
                         std::uint32_t* error) override {
        // A module without a version resource.
        if (step_ == 2) return Fail(error, ERROR_RESOURCE_TYPE_NOT_FOUND);
        return real_.VersionInfoSize(path, size, error);
    }
    bool VersionInfo(const std::string& path, std::uint32_t size, std::vector<std::uint8_t>* data,
                     std::uint32_t* error) override {
        // Fails without an error code, and the expected text for this step accordingly carries no
        // number.
        if (step_ == 3) return Fail(error, 0);
        return real_.VersionInfo(path, size, data, error);
    }
    bool VersionString(const std::vector<std::uint8_t>& data, const char* name,
                       std::string* value) override {
        // A version resource without that text.
        const std::string missing = step_ == 4 ? "FileVersion" : step_ == 5 ? "ProductVersion" : "";
        // Asks the real resource for a name it does not have, so the failure is the one the
        // system's own lookup produces and not an invented one.
        if (missing == name) return real_.VersionString(data, "NoSuchText", value);
        return real_.VersionString(data, name, value);
    }
    bool ReadFile(const std::string& path, std::vector<std::uint8_t>* content) override {
        return real_.ReadFile(path, content);
    }
    // Collecting the text keeps the test from waiting on a box that nobody would answer, and lets
    // it compare both the wording and the number of boxes.
    void ShowError(const std::string& text) override { errors.push_back(text); }

  private:
    bool Fail(std::uint32_t* error, std::uint32_t code) {
        *error = code;
        return false;
    }
    int step_;
    ModuleInfoSystem& real_ = SystemModuleInfo();
};

// Writes to the real registry for this program's own module, but hands out the given module calls,
// so a chosen gathering step can fail in an otherwise real registration.
class InjectedRegistration : public Win32Registration {
  public:
    explicit InjectedRegistration(ModuleInfoSystem& info)
        : Win32Registration(Self()), info_(info) {}
    ModuleInfoSystem& ModuleInfoCalls() override { return info_; }

  private:
    // Held by reference: the object passed in must outlive the registration, which is why the
    // tests declare it first.
    ModuleInfoSystem& info_;
};

// The same identifier as the coclass BootLoaderIntef in the type library test below; the two must
// change together.
const char kClassKey[] = "CLSID\\{A0D37B12-3483-4FED-8F1E-2142054546B8}";

TEST(SystemModuleInfo, ComesFromTheVersionResourceAndTheSignatureFile) {
    const std::string signature = SelfPath().substr(0, SelfPath().find_last_of('.')) + ".sig";
    ModuleInfo info;
    // A signature file left by an interrupted run would make the first gathering return bytes
    // where the test expects none.
    DeleteFileA(signature.c_str());
    ASSERT_TRUE(GatherModuleInfo(Self(), SystemModuleInfo(), &info));
    EXPECT_EQ(info.modulePath, SelfPath());
    EXPECT_EQ(info.keyName, SelfName());
    EXPECT_EQ(info.fileVersion, "1.0.0.4");
    EXPECT_EQ(info.productVersion, "7.51.0.1");
    EXPECT_TRUE(info.signature.empty());

    FILE* file = std::fopen(signature.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // The count is given because of the zero in the middle: a reader that treated the file as text
    // would stop after "K" and fail the comparison below.
    std::fwrite("K\0N", 1, 3, file);
    std::fclose(file);
    // Gathers into the same structure again, so the signature must be filled anew from the file
    // that now exists.
    ASSERT_TRUE(GatherModuleInfo(Self(), SystemModuleInfo(), &info));
    DeleteFileA(signature.c_str());
    EXPECT_EQ(info.signature, (std::vector<std::uint8_t>{'K', 0, 'N'}));
}

std::string Narrow(const BSTR text) {
    std::string narrow;
    // A BSTR may be null for an empty text, which gives an empty string here. Each character is
    // cut to one byte, so this suits ASCII texts such as the ones compared below.
    for (const OLECHAR* c = text; c != nullptr && *c != 0; ++c)
        narrow.push_back(static_cast<char>(*c));
    return narrow;
}

TEST(Resources, VersionResourceCarriesTheProductTexts) {
    const std::string path = SelfPath();
    DWORD handle = 0;
    // The size is 0 when the program carries no version resource; the vector is then empty and the
    // next line ends the test before its data is used.
    std::vector<std::uint8_t> data(GetFileVersionInfoSizeA(path.c_str(), &handle));
    ASSERT_FALSE(data.empty());
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(data.size()), data.data()));
    const struct {
        const char* name;
        const char* text;
    } kTexts[] = {
        {"FileVersion", "1.0.0.4"},
        {"ProductVersion", "7.51.0.1"},
        {"FileDescription", "KNBootloader Module"},
        {"InternalName", "KNBootloader.dll"},
        {"OriginalFilename", "KNBootloader.dll"},
        {"ProductName", "KORVAN IDE"},
    };
    for (const auto& t : kTexts) {
        // The query sets this to a place inside the data block, so nothing is freed and the block
        // has to stay alive while the text is compared.
        void* text = nullptr;
        UINT length = 0;
        // The texts sit in a block named by language and code page in eight hex digits; a resource
        // compiled under another pair would fail here even with the right texts.
        const std::string query = std::string("\\StringFileInfo\\040904B0\\") + t.name;
        ASSERT_TRUE(VerQueryValueA(data.data(), query.c_str(), &text, &length)) << t.name;
        EXPECT_STREQ(static_cast<const char*>(text), t.text);
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    // Each DWORD packs two parts of the version, the first in its high word: 1.0 is 0x00010000 and
    // 0.4 is 0x00000004. In the product version 51 appears as 0x33.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000004u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00070033u);  // 7.51
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
}

TEST(Resources, TypeLibraryDescribesBothClassesAndBothInterfaces) {
    const std::string path = SelfPath();
    // Widens byte by byte, which is exact for a path of ASCII characters.
    const std::wstring wide(path.begin(), path.end());
    ITypeLib* library = nullptr;
    // REGKIND_NONE loads the library without registering it, so this test leaves the registry as
    // it was.
    ASSERT_EQ(LoadTypeLibEx(wide.c_str(), REGKIND_NONE, &library), S_OK);
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(
        attributes->guid,
        GUID{0x2A017045, 0x4D20, 0x4105, {0x9D, 0x9A, 0xEA, 0xEB, 0x71, 0x4C, 0xEF, 0x4A}}));
    EXPECT_EQ(attributes->wMajorVerNum, 1);
    EXPECT_EQ(attributes->wMinorVerNum, 0);
    // The attribute block belongs to the library that handed it out and must go back to it before
    // the library is released.
    library->ReleaseTLibAttr(attributes);
    BSTR name = nullptr;
    BSTR help = nullptr;
    // Index -1 asks for the library's own name and help text instead of those of one of its types.
    ASSERT_EQ(library->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
    EXPECT_EQ(Narrow(name), "KNBootloaderLib");
    EXPECT_EQ(Narrow(help), "KNBootloader 1.0 Type Library");
    // Both variables are used again for each type below, and every successful call allocates new
    // strings, so they are freed after each use.
    SysFreeString(name);
    SysFreeString(help);

    const struct {
        GUID guid;
        TYPEKIND kind;
        const char* name;
        const char* help;
    } kTypes[] = {
        {{0xA0D37B12, 0x3483, 0x4FED, {0x8F, 0x1E, 0x21, 0x42, 0x05, 0x45, 0x46, 0xB8}},
         TKIND_COCLASS,
         "BootLoaderIntef",
         "BootLoaderIntef Class"},
        {{0x9F4A5A38, 0x15A9, 0x4A2A, {0x8A, 0x6C, 0x89, 0x23, 0x84, 0xD9, 0xE1, 0x02}},
         TKIND_INTERFACE,
         "IBootLoaderIntef",
         "IBootLoaderIntef Interface"},
        {{0x6145A980, 0xF470, 0x4191, {0x8D, 0xEB, 0xF7, 0x6A, 0xDD, 0x5D, 0x57, 0xB0}},
         TKIND_COCLASS,
         "BootLoaderInter",
         "BootLoaderInter Class"},
        {{0xD2F29178, 0x1B97, 0x4CCE, {0xA4, 0xCB, 0x6F, 0x83, 0x07, 0xA8, 0x17, 0x53}},
         TKIND_DISPATCH,
         "IBootLoaderInter",
         "IBootLoaderInter Interface"},
    };
    // Together with the four lookups by identifier below, this count shows that the library holds
    // no further type.
    EXPECT_EQ(library->GetTypeInfoCount(), 4u);
    for (const auto& t : kTypes) {
        ITypeInfo* info = nullptr;
        ASSERT_EQ(library->GetTypeInfoOfGuid(t.guid, &info), S_OK) << t.name;
        TYPEATTR* type = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&type), S_OK);
        EXPECT_EQ(type->typekind, t.kind) << t.name;
        // For this kind cFuncs counts the interface's own methods without the inherited ones, so 0
        // methods and one base describe an interface that is IUnknown under another identifier.
        if (t.kind == TKIND_INTERFACE) {
            EXPECT_EQ(type->cFuncs, 0) << "adds no methods";
            EXPECT_EQ(type->cImplTypes, 1) << "derives from IUnknown";
        }
        info->ReleaseTypeAttr(type);
        ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, &help, nullptr, nullptr), S_OK);
        EXPECT_EQ(Narrow(name), t.name);
        EXPECT_EQ(Narrow(help), t.help);
        SysFreeString(name);
        SysFreeString(help);
        info->Release();
    }
    library->Release();
}

TEST(SystemRegistration, EachGatheringFailureShowsItsTextAndRegistrationStillSucceeds) {
    const char* const kTexts[] = {
        "Call to GetModuleFilename() failed. (122)",
        "Call to GetFileVersionInfoSize() failed. (1813)",
        "Call to GetFileVersionInfo() failed.",
        "Couldn't get FileVersion from module.",
        "Couldn't get ProductVersion from module.",
    };
    const std::string procAbout = std::string(kProcAboutKey) + "\\" + SelfName();
    // Each round is complete in itself: register with one step failing, check, unregister. Step n
    // pairs with kTexts[n - 1], so step 2 expects the text with 1813.
    for (int step = 1; step <= 5; ++step) {
        OneFailingStep info(step);
        InjectedRegistration system(info);
        EXPECT_EQ(RegisterServer(system), S_OK) << step;
        // Comparing the whole list also proves that one failure shows one box, with no follow-up
        // boxes from later steps.
        EXPECT_EQ(info.errors, std::vector<std::string>{kTexts[step - 1]});
        EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\InprocServer32", ""),
                  SelfPath());
        // The class is registered although gathering failed, but the key that would hold the
        // gathered details must not appear.
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, procAbout)) << step;

        // Step 0 fails nothing, so the removal runs with working calls and must not show a box.
        OneFailingStep quiet(0);
        InjectedRegistration cleanup(quiet);
        EXPECT_EQ(UnregisterServer(cleanup), S_OK);
        // If the class key survived, the next round could pass on what this round had written.
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
        EXPECT_TRUE(quiet.errors.empty());
    }
}

TEST(SystemRegistration, TypeLibraryComesFromTheFileNamedLikeAModuleWithoutOne) {
    const std::string directory = SelfPath().substr(0, SelfPath().find_last_of('\\'));
    const std::string file = directory + "\\tlb_beside.tlb";
    // Needs tlb_beside.dll and tlb_beside.tlb in the folder of the test program; the DLL has no
    // type library of its own, so registration has to turn to the file.
    const HMODULE module = LoadLibraryA((directory + "\\tlb_beside.dll").c_str());
    ASSERT_NE(module, nullptr);
    Win32Registration registration(module);
    ASSERT_EQ(registration.RegisterTypeLibrary(), S_OK);
    const std::string key = "TypeLib\\{2A017045-4D20-4105-9D9A-EAEB714CEF4A}";
    std::string registered = StringValue(HKEY_CLASSES_ROOT, key + "\\1.0\\0\\win32", "");
    // The path may be stored with the four-character prefix \\?\, which names the same file; it is
    // dropped before the comparison.
    if (registered.rfind("\\\\?\\", 0) == 0) registered.erase(0, 4);
    EXPECT_EQ(registered, file);
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, key + "\\1.0\\HELPDIR", ""), directory);
    EXPECT_EQ(registration.UnregisterTypeLibrary(), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key));

    // Without the file there is nothing to register.
    ASSERT_TRUE(MoveFileA(file.c_str(), (file + ".away").c_str()));
    // The module is still loaded and just the file has been renamed, so the failure comes from its
    // absence. The failed call must not leave a key behind either.
    EXPECT_TRUE(FAILED(registration.RegisterTypeLibrary()));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key));
    // Puts the file back under its name, or the next run would find nothing to register.
    MoveFileA((file + ".away").c_str(), file.c_str());
    FreeLibrary(module);
}

// Help: the viewer's system calls with chosen ones replaced, and a record of what was loaded.
class RecordingHelpSystem : public HelpViewerSystem {
  public:
    // Paths are added before the load is tried, so failed attempts are listed too, in the order
    // they were made.
    std::vector<std::string> loads;
    int entryLookups = 0;
    // In the three replacement pointers null means the real call. The text is not copied, so the
    // string behind a pointer must outlive the calls made on this object.
    const char* registered = nullptr;  // replaces the registry's viewer path
    const char* systemDirectory = nullptr;
    bool recordingEntry = false;  // hand out Record instead of the viewer
    // Checked before recordingEntry, so it wins when both are set.
    bool noEntry = false;

    const char* moduleDirectory = nullptr;  // replaces the DLL's folder
    std::vector<std::string> boxes;         // texts of the message boxes, none shown

    std::string HelpFilePath() override { return real_.HelpFilePath(); }
    bool FileExists(const std::string& path) override { return real_.FileExists(path); }
    std::string ModuleDirectory() override {
        return moduleDirectory != nullptr ? moduleDirectory : real_.ModuleDirectory();
    }
    void ShowMessage(const std::string& text) override { boxes.push_back(text); }
    std::string RegisteredViewer() override {
        return registered != nullptr ? registered : real_.RegisteredViewer();
    }
    std::string SystemDirectory() override {
        return systemDirectory != nullptr ? systemDirectory : real_.SystemDirectory();
    }
    HMODULE LoadLibraryAt(const std::string& path) override {
        loads.push_back(path);
        return real_.LoadLibraryAt(path);
    }
    FARPROC Entry(HMODULE library, WORD ordinal) override {
        ++entryLookups;
        if (noEntry) return nullptr;
        // The caller uses the pointer as the viewer's own entry, so Record must keep the WINAPI
        // convention and exactly these four parameters.
        if (recordingEntry) return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&Record));
        return real_.Entry(library, ordinal);
    }

    struct Call {
        HWND owner;
        std::string file;
        UINT command;
        DWORD_PTR data;
    };
    // Static because Record is a plain function without an object. The list therefore carries over
    // from test to test and has to be cleared before each use.
    static std::vector<Call> calls;
    static HWND WINAPI Record(HWND owner, LPCSTR file, UINT command, DWORD_PTR data) {
        calls.push_back({owner, file, command, data});
        return nullptr;
    }

  private:
    HelpViewerSystem& real_ = SystemHelpViewer();
};
std::vector<RecordingHelpSystem::Call> RecordingHelpSystem::calls;

std::string Lower(std::string text) {
    // The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
    // char can hold above 127.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const char kHelpKey[] = "Software\\Delvoria\\KORVAN IDE\\Help\\Programmers";

// Returns nothing because ASSERT_EQ leaves the function with a bare return; when the key cannot be
// created, the test is marked failed but its caller carries on.
void WriteHelpValue(const std::string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kHelpKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // The size of a registry string includes the closing zero, hence the + 1.
    RegSetValueExA(key, "Vantrel Quick Programmer", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

// A folder holding a help file, as the zip or the setup program leaves it beside the DLL.
struct HelpFolder {
    HelpFolder() {
        char temp[MAX_PATH] = {};
        GetTempPathA(sizeof temp, temp);
        path = std::string(temp) + "kn help " + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(path.c_str(), nullptr);
        file = path + "\\KNBootloader.chm";
        // An empty file is enough, since the tests that use it replace the viewer by Record and
        // nothing reads the contents.
        std::FILE* out = std::fopen(file.c_str(), "wb");
        if (out != nullptr) std::fclose(out);
    }
    ~HelpFolder() {
        // The file goes first because a folder can be removed only when it is empty.
        DeleteFileA(file.c_str());
        RemoveDirectoryA(path.c_str());
    }
    std::string path;
    std::string file;
};

// The registered help file first; when it is not there, the one beside the DLL; when there is
// none, a message box says so instead of a viewer that shows nothing.
TEST(HelpViewer, FindsTheHelpFileBesideTheDllOrSaysThereIsNone) {
    // The test writes and deletes this key, so it refuses to start where one already exists.
    ASSERT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kHelpKey));
    HelpFolder folder;
    HelpFolder registered;
    struct Case {
        const char* what;
        std::string value;  // "" for none
        std::string expected;
    } cases[] = {
        {"no value, a file beside the DLL", "", folder.file},
        {"a value naming a missing file", "C:\\KNBootloader\\KNBootloader.chm", folder.file},
        {"a value naming a file that is there", registered.file, registered.file},
    };
    for (const Case& c : cases) {
        // Clears what the previous case wrote, so that a case without a value really has none.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Delvoria\\KORVAN IDE\\Help");
        if (!c.value.empty()) WriteHelpValue(c.value);
        RecordingHelpSystem system;
        system.recordingEntry = true;
        system.moduleDirectory = folder.path.c_str();
        RecordingHelpSystem::calls.clear();
        HelpViewer viewer(system);
        viewer.Show(1000);
        // Ends the test when the count is wrong, since the lines below index the first call.
        ASSERT_EQ(RecordingHelpSystem::calls.size(), 1u) << c.what;
        EXPECT_EQ(RecordingHelpSystem::calls[0].file, c.expected) << c.what;
        EXPECT_EQ(RecordingHelpSystem::calls[0].command, 0x000Fu);  // a context number
        EXPECT_EQ(RecordingHelpSystem::calls[0].data, 1000u);
        EXPECT_TRUE(system.boxes.empty()) << c.what;
    }
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Delvoria\\KORVAN IDE\\Help");

    RecordingHelpSystem system;
    system.recordingEntry = true;
    system.moduleDirectory = "C:\\no help here";
    RecordingHelpSystem::calls.clear();
    HelpViewer viewer(system);
    // Record returns null as well, so this result alone proves little; the empty call list on the
    // next line shows that the viewer was not reached.
    EXPECT_EQ(viewer.Show(1001), nullptr);
    EXPECT_TRUE(RecordingHelpSystem::calls.empty());
    ASSERT_EQ(system.boxes.size(), 1u);
    EXPECT_EQ(system.boxes[0],
              "The help file KNBootloader.chm was not found: no help file is registered, and "
              "there is none in C:\\no help here, the folder of KNBootloader.dll.");
    // The same viewer object is asked again, and the text must now name the registered path, so
    // the value has to be read anew at the second request.
    WriteHelpValue("C:\\KNBootloader\\KNBootloader.chm");
    system.boxes.clear();
    viewer.Show(1001);
    ASSERT_EQ(system.boxes.size(), 1u);
    EXPECT_EQ(system.boxes[0],
              "The help file KNBootloader.chm was not found: the registered "
              "C:\\KNBootloader\\KNBootloader.chm is not there, and there is none in "
              "C:\\no help here, the folder of KNBootloader.dll.");
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Delvoria\\KORVAN IDE\\Help");
}

// A DLL in a folder named in another script than the system's code page: the narrow viewer
// entry is given a name of the file that it can open.
TEST(HelpViewer, AHelpFileInAFolderOfAnotherScriptIsGivenByANameThatOpens) {
    wchar_t temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring folder = std::wstring(temp) + L"\u041f\u0440\u043e\u0435\u043a\u0442 " +
                                std::to_wstring(GetCurrentProcessId());
    // A folder left by an earlier run with the same process number is accepted and used again.
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    const std::wstring file = folder + L"\\KNBootloader.chm";
    std::FILE* out = _wfopen(file.c_str(), L"wb");
    ASSERT_NE(out, nullptr);
    std::fclose(out);
    // One UTF-16 unit takes at most three bytes in UTF-8, so this holds any path of up to MAX_PATH
    // units including its zero.
    char utf8[3 * MAX_PATH] = {};
    WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), -1, utf8, sizeof utf8, nullptr, nullptr);

    RecordingHelpSystem system;
    system.recordingEntry = true;
    system.moduleDirectory = utf8;
    RecordingHelpSystem::calls.clear();
    HelpViewer viewer(system);
    viewer.Show(1000);
    ASSERT_EQ(RecordingHelpSystem::calls.size(), 1u);
    const std::string given = RecordingHelpSystem::calls[0].file;
    // Conversion to a narrow code page commonly puts '?' for a character it lacks, and no file
    // name may contain one; the next line then checks that the name really opens the file.
    EXPECT_EQ(given.find('?'), std::string::npos) << given;
    EXPECT_NE(GetFileAttributesA(given.c_str()), INVALID_FILE_ATTRIBUTES) << given;
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
}

TEST(HelpViewer, LoadsTheRegisteredViewerByItsFullPath) {
    RecordingHelpSystem system;
    HelpViewer viewer(system);
    viewer.Show(1000);
    const std::string registered = SystemHelpViewer().RegisteredViewer();
    // "\hhctrl.ocx" has 11 characters, so at least 12 are required: the name plus something before
    // it. Without this check the subtraction below could wrap around.
    ASSERT_GE(registered.size(), 12u);
    EXPECT_EQ(Lower(registered.substr(registered.size() - 11)), "\\hhctrl.ocx");
    // A single load shows that the registered path worked at once and the fallback was not tried.
    EXPECT_EQ(system.loads, std::vector<std::string>{registered});
    EXPECT_EQ(system.entryLookups, 1);
}

// Given none of a bare name, an empty text or a relative path may reach the loader, which would
// look for it along the search path. The one recorded load must be the full path in the system
// directory.
TEST(HelpViewer, BareRegisteredNameFallsBackToTheSystemDirectory) {
    for (const char* registered : {"hhctrl.ocx", "", "sub\\hhctrl.ocx"}) {
        RecordingHelpSystem system;
        system.registered = registered;
        HelpViewer viewer(system);
        viewer.Show(1000);
        EXPECT_EQ(system.loads,
                  std::vector<std::string>{SystemHelpViewer().SystemDirectory() + "\\hhctrl.ocx"})
            << registered;
        EXPECT_EQ(system.entryLookups, 1);
    }
}

TEST(HelpViewer, AbsentLibraryOrEntryIsNeverTriedAgain) {
    {
        RecordingHelpSystem system;
        system.registered = "C:\\absent\\hhctrl.ocx";
        system.systemDirectory = "C:\\absent";
        HelpViewer viewer(system);
        EXPECT_EQ(viewer.Show(1000), nullptr);
        // Two attempts, the registered path and then the system directory; both read the same here
        // because both folders are set to C:\absent.
        EXPECT_EQ(system.loads, std::vector<std::string>(2, "C:\\absent\\hhctrl.ocx"));
        EXPECT_EQ(viewer.Show(1000), nullptr);
        EXPECT_EQ(viewer.Show(1001), nullptr);
        // Still two after three requests: the failure is remembered, also for another context
        // number.
        EXPECT_EQ(system.loads.size(), 2u);
        EXPECT_EQ(system.entryLookups, 0);
    }
    {
        RecordingHelpSystem system;
        // Here the library itself loads and just the lookup fails; one load and one lookup after
        // two requests show that this outcome is remembered as well.
        system.noEntry = true;
        HelpViewer viewer(system);
        EXPECT_EQ(viewer.Show(1000), nullptr);
        EXPECT_EQ(viewer.Show(1001), nullptr);
        EXPECT_EQ(system.loads.size(), 1u);
        EXPECT_EQ(system.entryLookups, 1);
    }
}

TEST(HelpViewer, HelpFileComesFromTheHostsRegistryValue) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kHelpKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const auto set = [key](const std::string& text) {
        RegSetValueExA(key, "Vantrel Quick Programmer", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    };
    set("C:\\Help\\KORVAN IDE.chm");
    EXPECT_EQ(SystemHelpViewer().HelpFilePath(), "C:\\Help\\KORVAN IDE.chm");
    set(std::string(511, 'x'));  // with its zero, exactly the 512 bytes of the buffer
    EXPECT_EQ(SystemHelpViewer().HelpFilePath(), std::string(511, 'x'));
    set(std::string(600, 'x'));  // cut, it would name another file
    // 600 characters and the zero need 601 bytes, more than the 512 there are, and the answer must
    // be empty, not the first 511 characters.
    EXPECT_EQ(SystemHelpViewer().HelpFilePath(), "");
    // A folder in another script than the system's code page comes through, as UTF-8.
    const std::wstring cyrillic = L"C:\\\u041f\u0440\u043e\u0435\u043a\u0442\\KN.chm";
    // Written through the wide call, whose size is still counted in bytes: 16 characters and the
    // zero make 17 units, or 34 bytes.
    RegSetValueExW(key, L"Vantrel Quick Programmer", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(cyrillic.c_str()),
                   static_cast<DWORD>((cyrillic.size() + 1) * sizeof(wchar_t)));
    // Each of the six letters becomes two bytes, the first, U+041F, for example D0 9F; the ASCII
    // part stays as it is.
    EXPECT_EQ(SystemHelpViewer().HelpFilePath(),
              "C:\\\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB5\xD0\xBA\xD1\x82\\KN.chm");
    RegCloseKey(key);
    // Removes the key again, since the test that looks for the file beside the DLL requires it to
    // be absent at its start.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Delvoria\\KORVAN IDE\\Help");
}

}  // namespace
