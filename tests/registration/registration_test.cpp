// The order and results of registration and unregistration, and the "ProcAbout" key.
#include "plugin/registration.h"

#include <gtest/gtest.h>

#include "tests/registration/fake_module_info.h"
#include "tests/registration/fake_registry.h"

namespace {

// Runs RegisterServer, UnregisterServer and WriteModuleInfo against fakes and checks the order of
// the class steps, the HRESULT handed back and what is left in the registry. FakeRegistration
// records the class steps by name and can fail one of them, while its module info and registry
// fakes supply and receive the values under kKey. The two halves are judged apart: a failed class
// step ends the class steps but not the work on the module key, and a failure to gather module
// info does not alter the class result.
const char kKey[] = "HKLM\\SOFTWARE\\Delvoria\\KORVAN IDE\\ProcAbout\\KNBootloader";

class FakeRegistration : public RegistrationSystem {
  public:
    std::vector<std::string> calls;
    // Compared with the whole recorded text, such as "register 104", so a misspelt name makes
    // nothing fail.
    std::string failingCall;
    HRESULT failure = E_ACCESSDENIED;
    FakeModuleInfo moduleInfo;
    FakeRegistry registry;
    int handle = 0;
    // Only has to be non-null, and the address of a member serves for that; a test sets it to
    // nullptr to get the bad handle case.
    void* module = &handle;

    HRESULT ApplyScript(int id, bool registering) override {
        return Call((registering ? "register " : "unregister ") + std::to_string(id));
    }
    HRESULT RegisterCategories() override { return Call("register categories"); }
    HRESULT UnregisterCategories() override { return Call("unregister categories"); }
    HRESULT RegisterTypeLibrary() override { return Call("register typelib"); }
    HRESULT UnregisterTypeLibrary() override { return Call("unregister typelib"); }
    void* Module() override { return module; }
    ModuleInfoSystem& ModuleInfoCalls() override { return moduleInfo; }
    RegistryAccess& Registry() override { return registry; }

  private:
    // Records the step before deciding its result, so a failing step is itself the last entry in
    // calls.
    HRESULT Call(const std::string& name) {
        calls.push_back(name);
        return name == failingCall ? failure : S_OK;
    }
};

const std::vector<std::string> kRegisterCalls = {"register 101", "register 104",
                                                 "register categories", "register typelib"};
// Not the registration order reversed: 104 goes before the type library, and 101 comes last, so
// any earlier failure leaves it in place.
const std::vector<std::string> kUnregisterCalls = {"unregister categories", "unregister 104",
                                                   "unregister typelib", "unregister 101"};

// Builds the dump expected under kKey: one line for the key itself and one "key|name|value" line
// for each value. A null signature means the value must be absent, not present and empty.
std::set<std::string> ProcAbout(const char* signature) {
    std::set<std::string> lines = {
        kKey,
        std::string(kKey) + "|ModulePath|C:\\Tools.v2\\KNBootloader.dll",
        std::string(kKey) + "|FileVersion|1.0.0.4",
        std::string(kKey) + "|ProductVersion|7.51.0.1",
    };
    if (signature != nullptr) lines.insert(std::string(kKey) + "|Signature|" + signature);
    return lines;
}

TEST(Registration, RegistersClassThenPublishesModuleInfoWithoutSignature) {
    FakeRegistration system;
    EXPECT_EQ(RegisterServer(system), S_OK);
    EXPECT_EQ(system.calls, kRegisterCalls);
    EXPECT_EQ(system.registry.Dump(kKey), ProcAbout(nullptr));
}

TEST(Registration, SignatureFileBecomesFourthValue) {
    FakeRegistration system;
    // The zero byte in the middle must come through as "00", so the signature has to be handled by
    // length and not as a C string. The dot in the folder name matters too: cutting the module
    // path at its first dot would miss this file.
    system.moduleInfo.files["C:\\Tools.v2\\KNBootloader.sig"] = {0x4B, 0x4E, 0x00, 0xA5};
    EXPECT_EQ(RegisterServer(system), S_OK);
    EXPECT_EQ(system.registry.Dump(kKey), ProcAbout("4B4E00A5"));

    // Registered again after the file is gone (or empty): no stale signature stays.
    system.moduleInfo.files["C:\\Tools.v2\\KNBootloader.sig"] = {};
    // Uses the same registry as before, so the Signature value from the first run is there and has
    // to be removed, not merely left unwritten.
    EXPECT_EQ(RegisterServer(system), S_OK);
    EXPECT_EQ(system.registry.Dump(kKey), ProcAbout(nullptr));
}

TEST(Registration, FirstFailingClassStepIsTheResultAndModuleInfoIsStillWritten) {
    for (std::size_t failing = 0; failing < kRegisterCalls.size(); ++failing) {
        FakeRegistration system;
        system.failingCall = kRegisterCalls[failing];
        // Differs from the fake's default code, which shows that the step's own HRESULT is passed
        // on.
        system.failure = E_OUTOFMEMORY;
        EXPECT_EQ(RegisterServer(system), E_OUTOFMEMORY) << system.failingCall;
        // The failing step is included and nothing after it: with failing = 1 the expected calls
        // are "register 101" and "register 104".
        EXPECT_EQ(system.calls, std::vector<std::string>(kRegisterCalls.begin(),
                                                         kRegisterCalls.begin() + failing + 1));
        EXPECT_EQ(system.registry.Dump(kKey), ProcAbout(nullptr)) << system.failingCall;
    }
}

TEST(Registration, FailedGatheringShowsItsBoxWritesNothingAndKeepsTheResult) {
    using Step = FakeModuleInfo::Step;
    for (const Step step : {Step::ModuleFileName, Step::VersionInfoSize, Step::VersionInfo,
                            Step::FileVersion, Step::ProductVersion}) {
        // With S_OK the failed gathering must not turn success into an error; with E_ACCESSDENIED
        // it must not hide the error of the class step.
        for (const HRESULT classResult : {S_OK, E_ACCESSDENIED}) {
            FakeRegistration system;
            system.moduleInfo.failing = step;
            if (FAILED(classResult)) system.failingCall = "register 104";
            EXPECT_EQ(RegisterServer(system), classResult);
            EXPECT_EQ(system.moduleInfo.errors.size(), 1u);
            // Dumps the whole registry instead of kKey, so a parent key created too early would be
            // noticed as well.
            EXPECT_TRUE(system.registry.Dump().empty());
        }
    }
    FakeRegistration system;
    system.module = nullptr;
    EXPECT_EQ(RegisterServer(system), S_OK);
    EXPECT_EQ(system.moduleInfo.errors, std::vector<std::string>{"Bad module handle."});
    EXPECT_TRUE(system.registry.Dump().empty());
}

TEST(Registration, ModuleInfoWriteFailures) {
    ModuleInfo info;
    info.modulePath = "C:\\Tools.v2\\KNBootloader.dll";
    info.keyName = "KNBootloader";
    info.fileVersion = "1.0.0.4";
    info.productVersion = "7.51.0.1";
    info.signature = {1, 2};
    {
        FakeRegistry registry;
        // The registry fails with E_OUTOFMEMORY but E_ACCESSDENIED is expected, so WriteModuleInfo
        // reports its own code and does not pass on the registry's.
        registry.FailOn("create", kKey);
        registry.failure = E_OUTOFMEMORY;
        EXPECT_EQ(WriteModuleInfo(info, registry), E_ACCESSDENIED);
        EXPECT_FALSE(registry.HasKey(kKey));
    }
    {
        FakeRegistry registry;
        // ModulePath is written before FileVersion and stays after the failure: there is no
        // rollback, and ProductVersion and Signature are not attempted.
        registry.FailOn("set FileVersion", kKey);
        EXPECT_EQ(WriteModuleInfo(info, registry), E_ACCESSDENIED);
        EXPECT_EQ(registry.Dump(kKey),
                  (std::set<std::string>{
                      kKey, std::string(kKey) + "|ModulePath|C:\\Tools.v2\\KNBootloader.dll"}));
    }
    {
        FakeRegistry registry;
        // The signature is optional, so failing to store it still counts as success and the other
        // three values remain.
        registry.FailOn("set Signature", kKey);
        EXPECT_EQ(WriteModuleInfo(info, registry), S_OK);
        EXPECT_EQ(registry.Dump(kKey), ProcAbout(nullptr));
    }
    {
        // Without a name the values would land in the parent shared by every module.
        FakeRegistry registry;
        info.keyName.clear();
        EXPECT_EQ(WriteModuleInfo(info, registry), E_UNEXPECTED);
        // No registry call at all means the name is checked before anything is opened or created.
        EXPECT_EQ(registry.calls, 0);
    }
}

TEST(Unregistration, RemovesClassThenAppIdThenOwnModuleKeyOnly) {
    FakeRegistration system;
    ASSERT_EQ(RegisterServer(system), S_OK);
    // A neighbour under the same parent, which must survive along with the parent when this
    // module's own key is removed.
    system.registry.Put("HKLM\\SOFTWARE\\Delvoria\\KORVAN IDE\\ProcAbout\\Other", "ModulePath",
                        "C:\\x\\Other.dll");
    // Registration recorded its steps in the same list, so they are dropped before the
    // unregistration order is compared.
    system.calls.clear();
    EXPECT_EQ(UnregisterServer(system), S_OK);
    EXPECT_EQ(system.calls, kUnregisterCalls);
    EXPECT_EQ(
        system.registry.Dump("HKLM\\SOFTWARE\\Delvoria\\KORVAN IDE\\ProcAbout"),
        (std::set<std::string>{"HKLM\\SOFTWARE\\Delvoria\\KORVAN IDE\\ProcAbout",
                               "HKLM\\SOFTWARE\\Delvoria\\KORVAN IDE\\ProcAbout\\Other",
                               "HKLM\\SOFTWARE\\Delvoria\\KORVAN IDE\\ProcAbout\\Other|ModulePath|"
                               "C:\\x\\Other.dll"}));
}

TEST(Unregistration, FailingClassStepSkipsTheAppIdAndIsTheResult) {
    // Stops before the last entry, since a failure of "unregister 101" leaves no later step to
    // skip; failing runs from 0 to 2.
    for (std::size_t failing = 0; failing + 1 < kUnregisterCalls.size(); ++failing) {
        FakeRegistration system;
        ASSERT_EQ(RegisterServer(system), S_OK);
        system.calls.clear();
        system.failingCall = kUnregisterCalls[failing];
        EXPECT_EQ(UnregisterServer(system), E_ACCESSDENIED);
        EXPECT_EQ(system.calls, std::vector<std::string>(kUnregisterCalls.begin(),
                                                         kUnregisterCalls.begin() + failing + 1));
        // The module key goes even though a class step failed.
        EXPECT_FALSE(system.registry.HasKey(kKey));
    }
}

TEST(Unregistration, FailedGatheringKeepsTheModuleKey) {
    FakeRegistration system;
    ASSERT_EQ(RegisterServer(system), S_OK);
    // Set only after registering, so that there is a key to keep. Removal depends on the whole
    // gathering, so a missing file version is enough to leave the key, while the result stays
    // S_OK.
    system.moduleInfo.failing = FakeModuleInfo::Step::FileVersion;
    EXPECT_EQ(UnregisterServer(system), S_OK);
    EXPECT_EQ(system.moduleInfo.errors,
              std::vector<std::string>{"Couldn't get FileVersion from module."});
    EXPECT_EQ(system.registry.Dump(kKey), ProcAbout(nullptr));
}

}  // namespace
