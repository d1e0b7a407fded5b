// Gathering the module information: its results, and the error box of each failing step.
#include "plugin/module_info.h"

#include <gtest/gtest.h>

#include "tests/registration/fake_module_info.h"

namespace {

// Runs GatherModuleInfo on a FakeModuleInfo and checks the gathered fields, the error texts shown
// and the files asked for. Each run gets a fresh fake, so what it recorded belongs to one call.
// The last test checks ReplaceExtension by itself.
int module = 0;  // any non-null handle

TEST(ModuleInfo, GathersPathNameVersionsAndSignature) {
    FakeModuleInfo system;
    // The signature is found beside the module, under its name with .sig in place of .dll. The
    // zero byte in the middle would expose a reader that stops at zero.
    system.files["C:\\Tools.v2\\KNBootloader.sig"] = {0x01, 0x00, 0xFF};
    ModuleInfo info;
    ASSERT_TRUE(GatherModuleInfo(&module, system, &info));
    EXPECT_EQ(info.modulePath, "C:\\Tools.v2\\KNBootloader.dll");
    EXPECT_EQ(info.keyName, "KNBootloader");
    EXPECT_EQ(info.fileVersion, "1.0.0.4");
    EXPECT_EQ(info.productVersion, "7.51.0.1");
    EXPECT_EQ(info.signature, (std::vector<std::uint8_t>{0x01, 0x00, 0xFF}));
    EXPECT_TRUE(system.errors.empty());
}

TEST(ModuleInfo, NoSignatureFileIsNoSignature) {
    FakeModuleInfo system;
    system.path = "D:\\x\\Renamed.Plugin.dll";
    ModuleInfo info;
    ASSERT_TRUE(GatherModuleInfo(&module, system, &info));
    // Only the last extension is dropped, so the inner dot stays in both the key name and the
    // signature path.
    EXPECT_EQ(info.keyName, "Renamed.Plugin");
    EXPECT_TRUE(info.signature.empty());
    EXPECT_EQ(system.filesAsked, std::vector<std::string>{"D:\\x\\Renamed.Plugin.sig"});
    EXPECT_TRUE(system.errors.empty());
}

TEST(ModuleInfo, EachFailingStepShowsItsTextAndStops) {
    using Step = FakeModuleInfo::Step;
    struct Case {
        Step step;
        std::uint32_t code;
        const char* text;
    };
    // A code of 0 leaves the number out, while 122 appends " (122)". The version string rows set
    // code 5 yet expect no number, because VersionString has no way to report one.
    const Case kCases[] = {
        {Step::ModuleFileName, 0, "Call to GetModuleFilename() failed."},
        {Step::ModuleFileName, 122, "Call to GetModuleFilename() failed. (122)"},
        {Step::VersionInfoSize, 0, "Call to GetFileVersionInfoSize() failed."},
        {Step::VersionInfoSize, 1813, "Call to GetFileVersionInfoSize() failed. (1813)"},
        {Step::VersionInfo, 0, "Call to GetFileVersionInfo() failed."},
        {Step::VersionInfo, 5, "Call to GetFileVersionInfo() failed. (5)"},
        {Step::FileVersion, 5, "Couldn't get FileVersion from module."},
        {Step::ProductVersion, 5, "Couldn't get ProductVersion from module."},
    };
    for (const Case& c : kCases) {
        FakeModuleInfo system;
        system.failing = c.step;
        system.errorCode = c.code;
        ModuleInfo info;
        EXPECT_FALSE(GatherModuleInfo(&module, system, &info)) << c.text;
        EXPECT_EQ(system.errors, std::vector<std::string>{c.text});
        // The signature is read only after the earlier steps succeed, so a failure leaves no file
        // request.
        EXPECT_TRUE(system.filesAsked.empty()) << c.text;
    }

    FakeModuleInfo system;
    ModuleInfo info;
    // No step is set to fail here, so the null handle alone must cause the error.
    EXPECT_FALSE(GatherModuleInfo(nullptr, system, &info));
    EXPECT_EQ(system.errors, std::vector<std::string>{"Bad module handle."});
}

TEST(ModuleInfo, ExtensionIsReplacedInTheFileNameOnly) {
    EXPECT_EQ(ReplaceExtension("C:\\a\\KNBootloader.dll", ".sig"), "C:\\a\\KNBootloader.sig");
    // The dot in the folder a.b comes before the last backslash and is no extension, so .tlb is
    // appended.
    EXPECT_EQ(ReplaceExtension("C:\\a.b\\KNBootloader", ".tlb"), "C:\\a.b\\KNBootloader.tlb");
    EXPECT_EQ(ReplaceExtension("C:\\a\\x.y.dll", ".sig"), "C:\\a\\x.y.sig");
}

}  // namespace
