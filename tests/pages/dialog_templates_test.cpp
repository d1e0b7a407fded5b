// The dialog templates as the resource compiler reads them, and the headless pages' controls,
// against the pages' control tables.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "resources/page_ids.h"
#include "tests/pages/page_fixture.h"

namespace pages_test {
namespace {

struct ExpectedControl {
    int id;
    const char* windowClass;
    const char* styles;  // '|'-separated, visibility aside
    const char* text;
    int x, y, w, h;
    bool shown;
};

struct ExpectedTemplate {
    const char* name;
    int width, height;
    std::vector<ExpectedControl> controls;
};

const ExpectedTemplate kMemoryRanges = {
    "IDD_MEMORY_RANGES",
    196,
    182,
    {
        {-1, "Static", "SS_LEFT|WS_GROUP", "Program memory start address", 10, 15, 95, 8, true},
        {-1, "Static", "SS_LEFT|WS_GROUP", "Program memory end address", 10, 35, 95, 8, true},
        {202, "Edit", "ES_LEFT|ES_AUTOHSCROLL|WS_BORDER|WS_TABSTOP", "", 110, 10, 55, 14, true},
        {203, "Edit", "ES_LEFT|ES_AUTOHSCROLL|WS_BORDER|WS_TABSTOP", "", 110, 30, 55, 14, true},
        {204, "Button", "BS_AUTOCHECKBOX|WS_TABSTOP", "Program Memory", 104, 81, 69, 10, true},
        {205, "Button", "BS_AUTOCHECKBOX|WS_TABSTOP", "Configuration Bits", 104, 91, 71, 10, true},
        {206, "Button", "BS_AUTOCHECKBOX|WS_TABSTOP", "ID Location", 104, 101, 53, 10, true},
        {207, "Button", "BS_AUTOCHECKBOX|WS_TABSTOP", "EEPROM Data", 104, 111, 64, 10, true},
        {208, "Button", "BS_AUTOCHECKBOX|WS_TABSTOP", "Calibration Memory", 104, 121, 75, 10,
         false},
        {209, "Button", "BS_AUTOCHECKBOX|WS_TABSTOP", "Test Memory", 104, 131, 57, 10, false},
        {223, "Static", "SS_LEFT|WS_GROUP", "hex", 170, 15, 12, 8, true},
        {224, "Static", "SS_LEFT|WS_GROUP", "hex", 170, 35, 12, 8, true},
        {225, "Button", "BS_AUTOCHECKBOX|WS_TABSTOP", "Erase All Before Program", 7, 145, 94, 10,
         false},
        {229, "Button", "BS_PUSHBUTTON|WS_TABSTOP", "Reset Addresses", 108, 54, 60, 14, true},
        {226, "Button", "BS_AUTOCHECKBOX|WS_TABSTOP", "Preserve EEPROM on Program", 7, 156, 115, 10,
         false},
    }};

const ExpectedTemplate kCommunications = {
    "IDD_COMMUNICATIONS",
    186,
    144,
    {
        {202, "Button", "BS_AUTORADIOBUTTON|WS_GROUP|WS_TABSTOP", "COM 1", 12, 18, 38, 10, true},
        {203, "Button", "BS_AUTORADIOBUTTON", "COM 2", 12, 38, 38, 10, true},
        {204, "Button", "BS_AUTORADIOBUTTON|WS_TABSTOP", "COM 3", 60, 18, 38, 10, true},
        {205, "Button", "BS_AUTORADIOBUTTON", "COM 4", 60, 38, 38, 10, true},
        {206, "Button", "BS_AUTORADIOBUTTON", "USB", 7, 67, 31, 10, false},
        {-1, "Button", "BS_GROUPBOX", "Com Port", 6, 6, 96, 51, true},
        {-1, "Button", "BS_GROUPBOX", "Baud Rate ", 7, 63, 94, 30, true},
        {210, "ComboBox", "CBS_DROPDOWN|WS_VSCROLL|WS_TABSTOP", "", 13, 73, 81, 61, true},
    }};

std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    EXPECT_TRUE(file) << path;
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

std::set<std::string> Split(const std::string& styles) {
    std::set<std::string> tokens;
    std::stringstream stream(styles);
    for (std::string token; std::getline(stream, token, '|');) tokens.insert(Trim(token));
    return tokens;
}

std::map<std::string, int> ReadIds() {
    std::map<std::string, int> ids;
    const std::string header = ReadFile(KN_SOURCE_DIR "/resources/page_ids.h");
    const std::regex define(R"(#define\s+(\w+)\s+\(?(-?\d+)\)?)");
    for (std::sregex_iterator it(header.begin(), header.end(), define), end; it != end; ++it) {
        ids[(*it)[1]] = std::stoi((*it)[2]);
    }
    return ids;
}

void CheckTemplate(const std::string& script, const ExpectedTemplate& expected,
                   const std::map<std::string, int>& ids) {
    SCOPED_TRACE(expected.name);
    const std::regex header(std::string(expected.name) +
                            R"(\s+DIALOG\s+0,\s*0,\s*(\d+),\s*(\d+)\s*\n)"
                            R"(STYLE\s+DS_SETFONT\s*\|\s*WS_CHILD\s*\n)"
                            R"(FONT\s+8,\s*"MS Sans Serif"\s*\nBEGIN\n([\s\S]*?)\nEND)");
    std::smatch dialog;
    ASSERT_TRUE(std::regex_search(script, dialog, header));
    EXPECT_EQ(std::stoi(dialog[1]), expected.width);
    EXPECT_EQ(std::stoi(dialog[2]), expected.height);

    const std::string body = dialog[3];
    const std::regex control(
        R"re(CONTROL\s+"([^"]*)",\s*(\w+),\s*"(\w+)",\s*([^,]+),\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+))re");
    std::vector<std::smatch> found;
    for (std::sregex_iterator it(body.begin(), body.end(), control), end; it != end; ++it) {
        found.push_back(*it);
    }
    ASSERT_EQ(found.size(), expected.controls.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        const std::smatch& c = found[i];
        const ExpectedControl& e = expected.controls[i];
        SCOPED_TRACE(e.text);
        ASSERT_EQ(ids.count(c[2]), 1u) << c[2];
        EXPECT_EQ(ids.at(c[2]), e.id);
        EXPECT_EQ(c[1], e.text);
        EXPECT_EQ(c[3], e.windowClass);
        std::set<std::string> styles = Split(c[4]);
        const bool hidden = styles.erase("NOT WS_VISIBLE") == 1;
        EXPECT_EQ(styles, Split(e.styles));
        EXPECT_EQ(!hidden, e.shown);
        EXPECT_EQ(std::stoi(c[5]), e.x);
        EXPECT_EQ(std::stoi(c[6]), e.y);
        EXPECT_EQ(std::stoi(c[7]), e.w);
        EXPECT_EQ(std::stoi(c[8]), e.h);
    }
}

TEST(DialogTemplates, ScriptHoldsBothPagesControlByControl) {
    const std::string script = ReadFile(KN_SOURCE_DIR "/resources/dialogs.rc");
    const std::map<std::string, int> ids = ReadIds();
    ASSERT_EQ(ids.at("IDD_MEMORY_RANGES"), 205);
    ASSERT_EQ(ids.at("IDD_COMMUNICATIONS"), 207);
    CheckTemplate(script, kMemoryRanges, ids);
    CheckTemplate(script, kCommunications, ids);
}

using HeadlessTemplatesTest = PagesTest;

// Realised on a device that offers every choice: the headless controls as the templates make them.
TEST_F(HeadlessTemplatesTest, HeadlessPagesHaveTheTemplatesControls) {
    state.deviceInfo->calibrationAddress = 0x7FF;
    for (const ExpectedTemplate* expected : {&kCommunications, &kMemoryRanges}) {
        IKnSettingsPage* page =
            expected == &kCommunications ? OpenCommunications() : OpenMemoryRanges();
        for (const ExpectedControl& e : expected->controls) {
            if (e.id == -1) continue;
            SCOPED_TRACE(e.id);
            EXPECT_EQ(Shown(page, e.id), e.shown);
            if (std::string(e.windowClass) != "Edit" && std::string(e.windowClass) != "ComboBox") {
                EXPECT_EQ(TextOf(page, e.id), e.text);
            }
        }
        services.CloseSheet();
    }
}

}  // namespace
}  // namespace pages_test
