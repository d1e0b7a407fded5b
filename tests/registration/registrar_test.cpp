// The registrar-script interpreter, first on the plug-in's own scripts against the registry
// table they must produce, then on the format's corners.
#include "plugin/registrar.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/registration/fake_registry.h"

namespace {

// Runs registrar scripts through ApplyRegistrarScript into a FakeRegistry and compares the dump
// with the lines that must be there. For the plug-in's own scripts, ReadScript loads the file,
// Replacements supplies the values for its percent names and Apply joins the two; the tests of the
// format pass inline scripts instead. Registering and unregistering run on the same registry, so
// anything left over or removed by mistake shows in the dump. A script file that cannot be opened
// reads as empty text.
std::string ReadScript(const char* name) {
    std::ifstream file(std::string(KN_RESOURCES_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The apostrophe is deliberate: it has to be doubled for the script and come out single again in
// the registry, as the InprocServer32 line of kRegistered expects.
const char kModule[] = "C:\\Kn's Tools\\KNBootloader.dll";

// Both module names carry the path in its doubled form, C:\Kn''s Tools\KNBootloader.dll, because
// it lands inside a quoted script string, where a single apostrophe would end the string.
std::vector<Replacement> Replacements() {
    return {{"APPID", "{8FAE6BB6-7B63-4A5F-9318-3DB337FA5243}"},
            {"Module", QuoteForScript(kModule)},
            {"Module_Raw", QuoteForScript(kModule)}};
}

HRESULT Apply(const char* file, bool registering, FakeRegistry& registry) {
    return ApplyRegistrarScript(ReadScript(file), Replacements(), registering, registry);
}

// The complete dump after both KNBootloader.rgs and BootLoaderIntef.rgs. It lists the shared
// parents HKCR\AppID and HKCR\CLSID as well, since the fake gives implicitly created keys a line
// of their own.
const std::set<std::string> kRegistered = {
    "HKCR\\AppID",
    "HKCR\\AppID\\{8FAE6BB6-7B63-4A5F-9318-3DB337FA5243}",
    "HKCR\\AppID\\{8FAE6BB6-7B63-4A5F-9318-3DB337FA5243}|@|KNBootloader",
    "HKCR\\AppID\\KNBootloader.DLL",
    "HKCR\\AppID\\KNBootloader.DLL|AppID|{8FAE6BB6-7B63-4A5F-9318-3DB337FA5243}",
    "HKCR\\KNBootloader.BootLoaderIntef.1",
    "HKCR\\KNBootloader.BootLoaderIntef.1|@|BootLoaderIntef Class",
    "HKCR\\KNBootloader.BootLoaderIntef.1\\CLSID",
    "HKCR\\KNBootloader.BootLoaderIntef.1\\CLSID|@|{A0D37B12-3483-4FED-8F1E-2142054546B8}",
    "HKCR\\KNBootloader.BootLoaderIntef",
    "HKCR\\KNBootloader.BootLoaderIntef|@|BootLoaderIntef Class",
    "HKCR\\KNBootloader.BootLoaderIntef\\CLSID",
    "HKCR\\KNBootloader.BootLoaderIntef\\CLSID|@|{A0D37B12-3483-4FED-8F1E-2142054546B8}",
    "HKCR\\KNBootloader.BootLoaderIntef\\CurVer",
    "HKCR\\KNBootloader.BootLoaderIntef\\CurVer|@|KNBootloader.BootLoaderIntef.1",
    "HKCR\\CLSID",
    "HKCR\\CLSID\\{A0D37B12-3483-4FED-8F1E-2142054546B8}",
    "HKCR\\CLSID\\{A0D37B12-3483-4FED-8F1E-2142054546B8}|@|BootLoaderIntef Class",
    "HKCR\\CLSID\\{A0D37B12-3483-4FED-8F1E-2142054546B8}|AppID|"
    "{8FAE6BB6-7B63-4A5F-9318-3DB337FA5243}",
    "HKCR\\CLSID\\{A0D37B12-3483-4FED-8F1E-2142054546B8}\\ProgID",
    "HKCR\\CLSID\\{A0D37B12-3483-4FED-8F1E-2142054546B8}\\ProgID|@|KNBootloader.BootLoaderIntef.1",
    "HKCR\\CLSID\\{A0D37B12-3483-4FED-8F1E-2142054546B8}\\VersionIndependentProgID",
    "HKCR\\CLSID\\{A0D37B12-3483-4FED-8F1E-2142054546B8}\\VersionIndependentProgID|@|"
    "KNBootloader.BootLoaderIntef",
    "HKCR\\CLSID\\{A0D37B12-3483-4FED-8F1E-2142054546B8}\\InprocServer32",
    "HKCR\\CLSID\\{A0D37B12-3483-4FED-8F1E-2142054546B8}\\InprocServer32|@|"
    "C:\\Kn's Tools\\KNBootloader.dll",
    "HKCR\\CLSID\\{A0D37B12-3483-4FED-8F1E-2142054546B8}\\InprocServer32|ThreadingModel|Apartment",
    "HKCR\\CLSID\\{A0D37B12-3483-4FED-8F1E-2142054546B8}\\TypeLib",
    "HKCR\\CLSID\\{A0D37B12-3483-4FED-8F1E-2142054546B8}\\TypeLib|@|"
    "{2A017045-4D20-4105-9D9A-EAEB714CEF4A}",
};

TEST(RegistrarScripts, RegisterWritesTheClassTableAndUnregisterLeavesOnlyWhatWasThere) {
    FakeRegistry registry;
    // Someone else's entries under the shared parents, and a stale subtree of our class.
    registry.Put("HKCR\\CLSID\\{11111111-2222-3333-4444-555555555555}", "", "Other Class");
    registry.Put("HKCR\\AppID\\Other.DLL", "AppID", "{11111111-2222-3333-4444-555555555555}");
    // This also creates the class key itself as a parent, without a default value, so the snapshot
    // below holds three lines for the class.
    registry.Put("HKCR\\CLSID\\{A0D37B12-3483-4FED-8F1E-2142054546B8}\\Stale", "", "old");
    const std::set<std::string> before = registry.Dump();

    ASSERT_EQ(Apply("KNBootloader.rgs", true, registry), S_OK);
    ASSERT_EQ(Apply("BootLoaderIntef.rgs", true, registry), S_OK);
    // The Stale lines are missing from the expected set on purpose: registering must clear the old
    // subtree of the class before it writes the new one.
    std::set<std::string> expected = kRegistered;
    expected.insert("HKCR\\CLSID\\{11111111-2222-3333-4444-555555555555}");
    expected.insert("HKCR\\CLSID\\{11111111-2222-3333-4444-555555555555}|@|Other Class");
    expected.insert("HKCR\\AppID\\Other.DLL");
    expected.insert("HKCR\\AppID\\Other.DLL|AppID|{11111111-2222-3333-4444-555555555555}");
    // Comparing whole sets catches extra keys as well as missing ones.
    EXPECT_EQ(registry.Dump(), expected);

    // Twice is the same as once.
    ASSERT_EQ(Apply("BootLoaderIntef.rgs", true, registry), S_OK);
    EXPECT_EQ(registry.Dump(), expected);

    // Removal runs in the reverse order of registration.
    ASSERT_EQ(Apply("BootLoaderIntef.rgs", false, registry), S_OK);
    ASSERT_EQ(Apply("KNBootloader.rgs", false, registry), S_OK);
    // Unregistering takes the whole class key, including what was there before registration, so
    // its three earlier lines go. The entries of the other class and of Other.DLL must survive.
    std::set<std::string> after = before;
    after.erase("HKCR\\CLSID\\{A0D37B12-3483-4FED-8F1E-2142054546B8}");
    after.erase("HKCR\\CLSID\\{A0D37B12-3483-4FED-8F1E-2142054546B8}\\Stale");
    after.erase("HKCR\\CLSID\\{A0D37B12-3483-4FED-8F1E-2142054546B8}\\Stale|@|old");
    EXPECT_EQ(registry.Dump(), after);
    EXPECT_TRUE(registry.HasKey("HKCR\\AppID"));
    EXPECT_TRUE(registry.HasKey("HKCR\\CLSID"));

    // Unregistering what is not there is not an error.
    EXPECT_EQ(Apply("BootLoaderIntef.rgs", false, registry), S_OK);
    EXPECT_EQ(Apply("KNBootloader.rgs", false, registry), S_OK);
}

TEST(RegistrarScripts, SecondClassScriptRegistersItsClass) {
    FakeRegistry registry;
    ASSERT_EQ(Apply("BootLoaderInter.rgs", true, registry), S_OK);
    // Limited to the subtree of this class; the checks below look for single lines in it and do
    // not fix the full table.
    const std::set<std::string> dump =
        registry.Dump("HKCR\\CLSID\\{6145A980-F470-4191-8DEB-F76ADD5D57B0}");
    EXPECT_EQ(dump.count("HKCR\\CLSID\\{6145A980-F470-4191-8DEB-F76ADD5D57B0}|@|"
                         "BootLoaderInter Class"),
              1u);
    EXPECT_EQ(dump.count("HKCR\\CLSID\\{6145A980-F470-4191-8DEB-F76ADD5D57B0}\\InprocServer32|@|"
                         "C:\\Kn's Tools\\KNBootloader.dll"),
              1u);
    EXPECT_TRUE(registry.HasKey("HKCR\\KNBootloader.BootLoaderInter\\CurVer"));
}

TEST(Registrar, QuotesAreDoubledForScripts) {
    // Each apostrophe is doubled by itself, so the pair between b and c becomes four.
    EXPECT_EQ(QuoteForScript("C:\\a'b''c\\x.dll"), "C:\\a''b''''c\\x.dll");
    EXPECT_EQ(QuoteForScript("plain"), "plain");
}

TEST(Registrar, ValueTypesReplacementsAndFlags) {
    FakeRegistry registry;
    // Gone has a child, so its Delete line must remove a whole subtree, not just an empty key.
    registry.Put("HKLM\\Soft\\Gone\\Child", "", "x");
    registry.Put("HKLM\\Soft\\Kept", "Old", "1");
    // Keywords appear in differing case because they are matched without regard to it. Quotes turn
    // a keyword into a plain name: 'val' makes a key called val, whereas the bare word starts a
    // value of the enclosing key.
    const char* script =
        "HKEY_LOCAL_MACHINE {\n"
        "  noremove Soft {\n"
        "    Delete Gone\n"
        "    NoRemove 'Kept' { val Old = s 'dropped at unregistration' }\n"
        "    Item = s '%name% 100%% ''q''' {\n"
        "      val Count = d 0x1F\n"
        "      val Small = d 42\n"
        "      val Raw = b 00FF10\n"
        "      val Path = e '%%SystemRoot%%'\n"
        "      'val' = s 'a key named val'\n"
        "    }\n"
        "  }\n"
        "}\n";
    // The replacement's own '%' is not scanned again.
    const std::vector<Replacement> replacements = {{"NAME", "50%x%"}};
    // The default value of Item shows the order of expansion: %name% finds NAME despite its case
    // and gives 50%x%, 100%% gives 100%, and ''q'' gives 'q'. The other values come out as 0x1F to
    // 31, and the bytes 00FF10 unchanged.
    ASSERT_EQ(ApplyRegistrarScript(script, replacements, true, registry), S_OK);
    EXPECT_EQ(registry.Dump("HKLM\\Soft"), (std::set<std::string>{
                                               "HKLM\\Soft",
                                               "HKLM\\Soft\\Kept",
                                               "HKLM\\Soft\\Kept|Old|dropped at unregistration",
                                               "HKLM\\Soft\\Item",
                                               "HKLM\\Soft\\Item|@|50%x% 100% 'q'",
                                               "HKLM\\Soft\\Item|Count|31",
                                               "HKLM\\Soft\\Item|Small|42",
                                               "HKLM\\Soft\\Item|Raw|00FF10",
                                               "HKLM\\Soft\\Item|Path|(expand)%SystemRoot%",
                                               "HKLM\\Soft\\Item\\val",
                                               "HKLM\\Soft\\Item\\val|@|a key named val",
                                           }));

    // Unregistering removes Item with everything below it, but the two NoRemove keys stay. Inside
    // Kept the value Old is still deleted, although it existed before registration, and Gone is
    // not brought back.
    ASSERT_EQ(ApplyRegistrarScript(script, replacements, false, registry), S_OK);
    EXPECT_EQ(registry.Dump("HKLM\\Soft"),
              (std::set<std::string>{"HKLM\\Soft", "HKLM\\Soft\\Kept"}));
}

TEST(Registrar, MalformedScriptsFailWithoutTouchingTheRegistry) {
    // Two rows sit just past a limit: 4294967296 is 2 to the power of 32, one more than a 32-bit
    // number holds, and ABC is one and a half bytes.
    const char* const kScripts[] = {
        "HKCR { A = s 'unterminated }",
        "HKCR { A = s 'x' ",                    // missing closing brace
        "HKXX { A }",                           // unknown root
        "'HKCR' { A }",                         // a root is never quoted
        "HKCR { A = q 'x' }",                   // unknown type
        "HKCR { A { val N = d 12z } }",         // not a number
        "HKCR { A { val N = d 4294967296 } }",  // too large
        "HKCR { A { val N = b ABC } }",         // odd count of hex digits
        "HKCR { A = s '%UNKNOWN%' }",           // unknown replacement
        "HKCR { A = s '%APPID }",               // unterminated replacement
        "HKCR { val N = s 'x' }",               // a value needs a key
        "HKCR { NoRemove }",                    // a flag needs a name
        "HKCR { A = }",
        "HKCR { = s 'x' }",
        "HKCR { '' = s 'x' }",  // empty name
    };
    for (const char* script : kScripts) {
        FakeRegistry registry;
        EXPECT_EQ(ApplyRegistrarScript(script, {{"APPID", "{x}"}}, true, registry), E_FAIL)
            << script;
        // No call at all means the script is checked to its end before the first write. In the row
        // with 12z, key A comes before the bad number, so an interpreter writing as it reads would
        // already have created A.
        EXPECT_EQ(registry.calls, 0) << script;
    }
}

TEST(Registrar, AFailingRegistryCallStopsTheScriptWithItsResult) {
    // Registering goes in script order: key A, its default value, V, then key B. The expected
    // remains below depend on this order.
    const char* script = "HKCR { A = s 'a' { val V = s 'v' } B = s 'b' }";
    struct Case {
        const char* operation;
        const char* key;
        bool registering;
        std::set<std::string> left;
    };
    // Nothing is rolled back. When setting V fails, A and its default value stay and B is never
    // reached; when creating B fails, all of A stays. When deleting A fails during removal, B
    // stays too, because the script stops there.
    const Case kCases[] = {
        {"set V", "HKCR\\A", true, {"HKCR\\A", "HKCR\\A|@|a"}},
        {"create", "HKCR\\B", true, {"HKCR\\A", "HKCR\\A|@|a", "HKCR\\A|V|v"}},
        {"delete",
         "HKCR\\A",
         false,
         {"HKCR\\B", "HKCR\\B|@|b", "HKCR\\A", "HKCR\\A|@|a", "HKCR\\A|V|v"}},
    };
    for (const Case& c : kCases) {
        FakeRegistry registry;
        if (!c.registering) {
            // The removal row needs a full registration first, so that there is something to leave
            // behind.
            ASSERT_EQ(ApplyRegistrarScript(script, {}, true, registry), S_OK);
        }
        // Armed after the preparing run, so that run cannot use up the single failure.
        registry.FailOn(c.operation, c.key);
        // Differs from both the fake's default E_ACCESSDENIED and the E_FAIL of a malformed
        // script, so the result can only have come from the failing call.
        registry.failure = E_OUTOFMEMORY;
        EXPECT_EQ(ApplyRegistrarScript(script, {}, c.registering, registry), E_OUTOFMEMORY)
            << c.operation;
        EXPECT_EQ(registry.Dump(), c.left) << c.operation;
    }
}

}  // namespace
