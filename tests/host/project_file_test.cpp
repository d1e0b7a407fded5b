/*
 * Follows a project file through its three stages: FindProjectFile climbs from a folder to the
 * nearest knqp.toml, ParseProjectFile turns text into optional values or throws an error that
 * names the place, and ApplyProjectFile copies into the Options what the command line left open
 * and the command can use. Parsing and applying are tested on texts in memory. The search runs on
 * a real folder tree under /tmp, with its limits passed in as a home folder and two functions, so
 * that mounts and file owners need not be set up.
 */
#include "host/cli/project_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "host/cli/cli_system.h"

namespace knqp {
namespace {

// Keys that are absent leave their values unset, which is how a later step tells "not given" from
// a default.
TEST(ProjectFile, GoodFilesGiveTheirValues) {
    ProjectFile f = ParseProjectFile(
        "device = \"KV176-32K\"\n"
        "port = [\"/dev/ttyUSB0\", \"COM2\"]\n"
        "baud = 57600\n"
        "areas = \"program,EEPROM,program\"\n"
        "range = \"0x200:7fff\"\n",
        "knqp.toml");
    EXPECT_EQ(f.device, "KV176-32K");
    EXPECT_EQ(f.ports, (std::vector<std::string>{"/dev/ttyUSB0", "COM2"}));
    EXPECT_EQ(f.baud, 57600);
    ASSERT_TRUE(f.areas);
    // Area names are taken in any case, and a repeated one counts once: program,EEPROM,program
    // gives two areas in the order of their first mention.
    EXPECT_EQ(*f.areas, (std::vector<Area>{Area::kProgram, Area::kEeprom}));
    ASSERT_TRUE(f.range);
    // Both ends are hexadecimal, with or without 0x, and the end belongs to the range.
    EXPECT_EQ(f.range->start, 0x200u);
    EXPECT_EQ(f.range->end, 0x7fffu);

    ProjectFile g = ParseProjectFile("port = \"/dev/ttyACM0\"\nareas = [\"id\", \"config\"]\n",
                                     "knqp.toml");
    EXPECT_FALSE(g.device);
    // A single string is taken as a list of one port, so later code deals with a list either way.
    EXPECT_EQ(g.ports, std::vector<std::string>{"/dev/ttyACM0"});
    EXPECT_EQ(*g.areas, (std::vector<Area>{Area::kId, Area::kConfig}));
    EXPECT_FALSE(ParseProjectFile("# nothing yet\n", "knqp.toml").baud);
}

// Messages have the form file:line: key: reason, with the path just as it was passed in. The line
// is that of the faulty value where it can be told: the unknown area "flash" in the second line of
// its array is reported there, not where the key stands.
TEST(ProjectFile, BadFilesNameFileLineAndKey) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"device = \"KV176-32K\"\nbuad = 9600\n",
         "p/knqp.toml:2: buad: unknown key (knqp.toml knows device, port, baud, reset, areas, "
         "range, verify_whole_range)"},
        {"[device]\nname = \"x\"\n", "p/knqp.toml:1: device: expected a string"},
        {"device = \"\"\n", "p/knqp.toml:1: device: must not be empty"},
        {"baud = 1200\n", "p/knqp.toml:1: baud: 1200: use 4800, 9600, 19200, 56000 or 57600"},
        {"baud = \"9600\"\n", "p/knqp.toml:1: baud: expected an integer, e.g. 57600"},
        {"\n\nrange = \"200-7fff\"\n",
         "p/knqp.toml:3: range: '200-7fff': expected START:END in hexadecimal, e.g. \"200:7fff\""},
        {"range = \"7fff:200\"\n", "p/knqp.toml:1: range: '7fff:200': the end is below the start"},
        {"areas = [\"program\",\n  \"flash\"]\n",
         "p/knqp.toml:2: areas: unknown area 'flash' (use program, config, id, eeprom)"},
        {"areas = \"program,\"\n", "p/knqp.toml:1: areas: an empty item in 'program,'"},
        {"areas = []\n", "p/knqp.toml:1: areas: the array is empty"},
        {"port = 3\n", "p/knqp.toml:1: port: expected a string or an array of strings"},
        {"port = [\"/dev/ttyUSB0\", 4]\n", "p/knqp.toml:1: port: expected a string"},
#ifndef _WIN32
        {"port = \"COM7\"\n",
         "p/knqp.toml:1: port: 'COM7': the plug-in knows COM1 to COM4 only; give the device "
         "path instead"},
#endif
        {"device = \"KV176-32K\n", nullptr},  // a syntax error: the library's words
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParseProjectFile(c.text, "p/knqp.toml");
            // Reached only when the parser did not throw. It records the failure without leaving
            // the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const ProjectFileError& e) {
            if (c.message) {
                // One side has to be a std::string: two char pointers would be compared by
                // address.
                EXPECT_EQ(e.what(), std::string(c.message));
            } else {
                // Only the prefix is fixed, because the rest comes from the TOML library and may
                // change with it.
                EXPECT_EQ(std::string(e.what()).rfind("p/knqp.toml:1: syntax error: ", 0), 0u)
                    << e.what();
            }
        }
    }
}

// ApplyProjectFile returns the keys it took from the file, in its own order, with range before
// areas whatever the order in the file. The test covers four commands because each takes a
// different share of the same file.
TEST(ProjectFile, CommandLineWinsAndBlankCheckTakesOnlyItsAreas) {
    ProjectFile f = ParseProjectFile(
        "device = \"A\"\nport = [\"/dev/a\", \"/dev/b\"]\nbaud = 19200\n"
        "areas = [\"eeprom\", \"id\"]\nrange = \"200:3ff\"\n",
        "knqp.toml");
    Options o;
    o.command = Command::kProgram;
    // The empty braces mean that nothing was given on the command line, so all five keys are
    // taken.
    EXPECT_EQ(ApplyProjectFile(f, {}, &o),
              (std::vector<std::string>{"device", "port", "baud", "range", "areas"}));
    EXPECT_EQ(o.device, "A");
    EXPECT_EQ(o.ports.size(), 2u);
    EXPECT_EQ(o.baud, 19200);

    Options given;
    given.command = Command::kErase;
    given.device = "B";
    given.ports = {"/dev/c"};
    // Marks device, port and baud as given. The flags decide, not the values: baud was not changed
    // in these Options, yet it stays at their 9600 and the file's 19200 is passed over.
    GivenOnCommandLine all{true, true, true, false, false};
    EXPECT_EQ(ApplyProjectFile(f, all, &given), (std::vector<std::string>{"range", "areas"}));
    EXPECT_EQ(given.device, "B");
    EXPECT_EQ(given.ports, std::vector<std::string>{"/dev/c"});
    EXPECT_EQ(given.baud, 9600);
    // Erase is given them all, to refuse what it would not keep to and say which file named it.
    EXPECT_EQ(*given.areas, (std::vector<Area>{Area::kEeprom, Area::kId}));
    EXPECT_TRUE(given.areasFromProject);

    Options blank;
    blank.command = Command::kBlankCheck;
    ApplyProjectFile(f, all, &blank);
    // Of the file's eeprom and id only id is left for a blank check; the other area is dropped
    // without an error.
    EXPECT_EQ(*blank.areas, std::vector<Area>{Area::kId});

    Options listing;
    listing.command = Command::kDevices;
    // A command that lists devices has no use for addresses, so range and areas are neither
    // applied nor reported as taken.
    EXPECT_EQ(ApplyProjectFile(f, {}, &listing),
              (std::vector<std::string>{"device", "port", "baud"}));
    EXPECT_FALSE(listing.range);
}

// Gives each test a new folder under /tmp with a/b/c in it, and removes it afterwards. Tests place
// their own knqp.toml files, as the search begins at a folder and climbs.
class ProjectFileSearch : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the name must be a writable array and is
        // copied to root_ only after the call.
        char name[] = "/tmp/knqp-project-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root_ = name;
        std::filesystem::create_directories(root_ / "a" / "b" / "c");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    // A small valid file is enough: the search tests look at which path is found, not at the
    // values.
    void Write(const std::filesystem::path& path) { std::ofstream(path) << "baud = 4800\n"; }
    std::filesystem::path root_;
};

// The folder the search starts in counts too: started in a, it finds the file in a itself. The
// file in the root is reached only when the search starts there.
TEST_F(ProjectFileSearch, TheNearestFileWins) {
    Write(root_ / "knqp.toml");
    Write(root_ / "a" / "knqp.toml");
    EXPECT_EQ(FindProjectFile(root_ / "a" / "b" / "c").path, (root_ / "a" / "knqp.toml").string());
    EXPECT_EQ(FindProjectFile(root_ / "a").path, (root_ / "a" / "knqp.toml").string());
    EXPECT_EQ(FindProjectFile(root_).path, (root_ / "knqp.toml").string());
}

// The path a/b/knqp.toml exists but is a directory; the search must pass it and climb on, not end
// there.
TEST_F(ProjectFileSearch, ADirectoryOfThatNameIsNoFile) {
    std::filesystem::create_directory(root_ / "a" / "b" / "knqp.toml");
    Write(root_ / "knqp.toml");
    EXPECT_EQ(FindProjectFile(root_ / "a" / "b" / "c").path, (root_ / "knqp.toml").string());
    std::filesystem::remove(root_ / "knqp.toml");
    // Nothing above the temporary directory either, on a machine set up for the tests.
    if (!std::filesystem::exists("/tmp/knqp.toml") && !std::filesystem::exists("/knqp.toml")) {
        EXPECT_EQ(FindProjectFile(root_ / "a" / "b" / "c").path, "");
    }
}

TEST_F(ProjectFileSearch, TheSearchStopsAtHomeAndAtAnotherFileSystem) {
    Write(root_ / "knqp.toml");
    const std::filesystem::path below = root_ / "a" / "b" / "c";
    SearchBounds bounds;
    bounds.home = root_ / "a";
    // An empty text means no objection to the file, and one number for every path puts the whole
    // tree on one file system. That leaves home as the only limit in the first checks.
    bounds.trust = [](const std::string&) { return std::string(); };
    bounds.fileSystem = [](const std::filesystem::path&) { return std::uint64_t{7}; };
    EXPECT_EQ(FindProjectFile(below, bounds).path, "");
    // Home given with a trailing separator, as $HOME may be.
    bounds.home = (root_ / "a").string() + "/";
    EXPECT_EQ(FindProjectFile(below, bounds).path, "");
    // Home reached through a link (/home -> /srv/home): the folders searched are real ones.
    std::filesystem::create_directory_symlink(root_ / "a", root_ / "home");
    bounds.home = root_ / "home";
    EXPECT_EQ(FindProjectFile(below, bounds).path, "");
    // With no home set the same search finds the file in the root, which shows that home was what
    // stopped it above.
    bounds.home.clear();
    EXPECT_EQ(FindProjectFile(below, bounds).path, (root_ / "knqp.toml").string());
    // a/b sits on a file system of its own: its mount point is the last folder searched.
    const std::filesystem::path mount = root_ / "a" / "b";
    // Paths that begin with the text of a/b get number 2 and all others 1, so climbing from a/b to
    // a crosses to another file system.
    bounds.fileSystem = [mount](const std::filesystem::path& p) {
        const std::string s = p.string();
        return std::uint64_t{s.rfind(mount.string(), 0) == 0 ? 2u : 1u};
    };
    EXPECT_EQ(FindProjectFile(below, bounds).path, "");
    // The mount point is still searched, so a file in it is found although the one in the root
    // stays out of reach.
    Write(mount / "knqp.toml");
    EXPECT_EQ(FindProjectFile(below, bounds).path, (mount / "knqp.toml").string());
}

TEST_F(ProjectFileSearch, AFileNotTheUsersIsFoundButLeftOut) {
    Write(root_ / "knqp.toml");
    Write(root_ / "a" / "knqp.toml");
    SearchBounds bounds;
    // Objects to the file in a only. The one in the root would pass, so the result shows that the
    // search does not go on to it.
    bounds.trust = [this](const std::string& path) {
        return path == (root_ / "a" / "knqp.toml").string() ? std::string("others can write it")
                                                            : std::string();
    };
    bounds.fileSystem = [](const std::filesystem::path&) { return std::uint64_t{0}; };
    // The nearest file is the project's: one that cannot be trusted hands over to none above.
    FoundProjectFile found = FindProjectFile(root_ / "a" / "b", bounds);
    EXPECT_EQ(found.path, (root_ / "a" / "knqp.toml").string());
    EXPECT_EQ(found.distrust, "others can write it");
}

#ifndef _WIN32
// Uses real permission bits, set with an explicit call so that the umask has no part in them. The
// file's own mode and that of its folder are changed one at a time, so each answer has one cause.
TEST_F(ProjectFileSearch, ThisSystemTellsWhoCanWriteAFile) {
    const std::string path = (root_ / "knqp.toml").string();
    Write(root_ / "knqp.toml");
    // With the folder closed to others, the next checks depend on the file's mode alone: 0644
    // passes, and 0646 adds the write bit for others.
    std::filesystem::permissions(root_, std::filesystem::perms(0700));
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    EXPECT_EQ(NotTheUsersFile(path), "");
    std::filesystem::permissions(path, std::filesystem::perms(0646));
    EXPECT_EQ(NotTheUsersFile(path), "others can write it");
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    // Whoever can write to a folder can delete or rename a file in it and put another in its
    // place, even if the file itself is read-only to them.
    std::filesystem::permissions(root_, std::filesystem::perms(0777));
    EXPECT_EQ(NotTheUsersFile(path), "others can replace it in its folder");
    // As in /tmp: others may add files, but not replace this one.
    std::filesystem::permissions(root_, std::filesystem::perms(01777));
    EXPECT_EQ(NotTheUsersFile(path), "");
    EXPECT_NE(FileSystemOf(path), 0u);
    // A file and the folder it lies in must give the same number, since a change of number ends
    // the search.
    EXPECT_EQ(FileSystemOf(path), FileSystemOf(root_.string()));
}
#endif

}  // namespace
}  // namespace knqp
