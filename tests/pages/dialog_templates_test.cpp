// The dialog templates, the control table generated from them and the headless pages built from
// that table.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pages/page_templates.h"
#include "resources/page_ids.h"
#include "tests/pages/page_fixture.h"

namespace pages_test {
namespace {

using pages::ControlKind;
using K = ControlKind;

// What the pages rely on; where a control sits is the templates' business alone.
struct ExpectedControl {
    int id;  // -1: none
    ControlKind kind;
    const char* text;
    bool shown;
};

// Written out by hand, apart from both the script and the table generated from it, so that a
// change reaching both of those still shows as a difference.
struct ExpectedTemplate {
    int id;
    const char* name;
    std::vector<ExpectedControl> controls;  // in creation order
};

// Ids are unique only within one page: 205 is this dialog and also its Configuration Bits box, and
// 202 to 207 appear again on the other page. The order is that of creation, not of the ids, so 229
// comes before 226.
const ExpectedTemplate kMemoryRanges = {
    205,
    "IDD_MEMORY_RANGES",
    {
        {-1, K::kStatic, "Program memory start address", true},
        {-1, K::kStatic, "Program memory end address", true},
        {202, K::kEdit, "", true},
        {203, K::kEdit, "", true},
        {204, K::kCheckBox, "Program Memory", true},
        {205, K::kCheckBox, "Configuration Bits", true},
        {206, K::kCheckBox, "ID Location", true},
        {207, K::kCheckBox, "EEPROM Data", true},
        {208, K::kCheckBox, "Calibration Memory", false},
        {209, K::kCheckBox, "Test Memory", false},
        {223, K::kStatic, "hex", true},
        {224, K::kStatic, "hex", true},
        {225, K::kCheckBox, "Erase All Before Program", false},
        {229, K::kPushButton, "Reset Addresses", true},
        {226, K::kCheckBox, "Preserve EEPROM on Program", false},
    }};

// Texts are compared exactly, so the space at the end of "Baud Rate " counts.
const ExpectedTemplate kCommunications = {207,
                                          "IDD_COMMUNICATIONS",
                                          {
                                              {202, K::kRadioButton, "COM 1", true},
                                              {203, K::kRadioButton, "COM 2", true},
                                              {204, K::kRadioButton, "COM 3", true},
                                              {205, K::kRadioButton, "COM 4", true},
                                              {206, K::kRadioButton, "USB", false},
                                              {-1, K::kGroupBox, "Com Port", true},
                                              {-1, K::kGroupBox, "Baud Rate ", true},
                                              {210, K::kComboBox, "", true},
                                          }};

// Holds pointers so that a test can tell which page it is on by comparing addresses.
const ExpectedTemplate* const kTemplates[] = {&kMemoryRanges, &kCommunications};

std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    // gtest's ASSERT macros need a function returning void, so an unreadable file is only recorded
    // here; the empty text returned then makes the callers' own checks fail.
    EXPECT_TRUE(file) << path;
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    // Blank text has no first character to keep and gives an empty string; " WS_GROUP " gives
    // "WS_GROUP".
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// Being sets, two style lists compare equal whatever their order or repetitions: "A | B" is the
// same as "B|A".
std::set<std::string> Split(const std::string& styles) {
    std::set<std::string> tokens;
    std::stringstream stream(styles);
    for (std::string token; std::getline(stream, token, '|');) tokens.insert(Trim(token));
    return tokens;
}

// The templates' ids, and the controls' from the host contract that page_ids.h includes.
std::map<std::string, int> ReadIds() {
    std::map<std::string, int> ids;
    // Takes a name and a decimal number, with or without parentheses, so both 205 and (-1) are
    // read. A define without a number is passed over.
    const std::regex define(R"(#define\s+(\w+)\s+\(?(-?\d+)\)?)");
    for (const char* file : {KN_SOURCE_DIR "/resources/page_ids.h",
                             KN_SOURCE_DIR "/hostapi/page_controls.h"}) {
        const std::string header = ReadFile(file);
        for (std::sregex_iterator it(header.begin(), header.end(), define), end; it != end; ++it) {
            // Both headers fill one map, so a name defined in both would keep the value from the
            // second.
            ids[(*it)[1]] = std::stoi((*it)[2]);
        }
    }
    return ids;
}

// Read here on its own, so that a control the generator drops or misreads shows as a difference.
TEST(DialogTemplates, GeneratedTableIsTheScript) {
    const std::string script = ReadFile(KN_SOURCE_DIR "/resources/dialogs.rc");
    const std::map<std::string, int> ids = ReadIds();
    // The groups are the text, the id's name, the window class, the styles, then x, y, width and
    // height. The styles run up to the next comma, which lets them contain bars and spaces.
    const std::regex control(
        R"re(CONTROL\s+"([^"]*)",\s*(\w+),\s*"(\w+)",\s*([^,]+),\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+))re");
    for (const ExpectedTemplate* expected : kTemplates) {
        SCOPED_TRACE(expected->name);
        ASSERT_EQ(ids.at(expected->name), expected->id);
        // A child dialog without caption in the pages' font.
        const std::regex header(std::string(expected->name) +
                                R"(\s+DIALOG\s+0,\s*0,\s*(\d+),\s*(\d+)\s*\n)"
                                R"(STYLE\s+DS_SETFONT\s*\|\s*WS_CHILD\s*\n)"
                                R"(FONT\s+8,\s*"MS Sans Serif"\s*\nBEGIN\n([\s\S]*?)\nEND)");
        std::smatch dialog;
        // The body is matched lazily and ends at the first line starting with END; a greedy match
        // would run on into the dialogs that follow.
        ASSERT_TRUE(std::regex_search(script, dialog, header));
        const pages::PageTemplate generated = pages::FindPageTemplate(expected->id);
        EXPECT_EQ(generated.width, std::stoi(dialog[1]));
        EXPECT_EQ(generated.height, std::stoi(dialog[2]));

        // A named copy is needed: the matches collected below keep iterators into this string and
        // would dangle if it were a temporary.
        const std::string body = dialog[3];
        std::vector<std::smatch> found;
        for (std::sregex_iterator it(body.begin(), body.end(), control), end; it != end; ++it) {
            found.push_back(*it);
        }
        // Stops the test on a difference, because the loop indexes the generated table by the
        // number of controls found in the script.
        ASSERT_EQ(generated.count, found.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            const std::smatch& c = found[i];
            const pages::ControlSpec& g = generated.controls[i];
            SCOPED_TRACE(c[0]);
            // Checked before the lookup below, which would throw on an unknown name instead of
            // reporting it.
            ASSERT_EQ(ids.count(c[2]), 1u) << c[2];
            EXPECT_EQ(g.id, ids.at(c[2]));
            EXPECT_EQ(g.text, c[1]);
            EXPECT_EQ(g.windowClass, c[3]);
            std::set<std::string> styles = Split(c[4]);
            // Visibility is compared through the shown flag, so its token is taken out of the
            // styles first. "WS_TABSTOP | NOT WS_VISIBLE" leaves WS_TABSTOP alone and makes hidden
            // true, since erase returns the number removed.
            const bool hidden = styles.erase("NOT WS_VISIBLE") == 1;
            EXPECT_EQ(Split(g.styles), styles);
            EXPECT_EQ(g.shown, !hidden);
            EXPECT_EQ(g.x, std::stoi(c[5]));
            EXPECT_EQ(g.y, std::stoi(c[6]));
            EXPECT_EQ(g.width, std::stoi(c[7]));
            EXPECT_EQ(g.height, std::stoi(c[8]));
        }
    }
}

// Compares the table with the hand-written lists position by position, so a swapped pair of
// controls fails even though nothing is missing.
TEST(DialogTemplates, GeneratedTableHasThePagesControls) {
    for (const ExpectedTemplate* expected : kTemplates) {
        SCOPED_TRACE(expected->name);
        const pages::PageTemplate generated = pages::FindPageTemplate(expected->id);
        ASSERT_EQ(generated.count, expected->controls.size());
        for (std::size_t i = 0; i < generated.count; ++i) {
            const pages::ControlSpec& g = generated.controls[i];
            const ExpectedControl& e = expected->controls[i];
            SCOPED_TRACE(e.text);
            EXPECT_EQ(g.id, e.id);
            // The value -1 marks a control without an id, such as a label or a group box, and
            // HasId has to agree with that.
            EXPECT_EQ(pages::HasId(g), e.id != -1);
            EXPECT_EQ(g.kind, e.kind);
            EXPECT_STREQ(g.text, e.text);
            EXPECT_EQ(g.shown, e.shown);
        }
    }
    // An id between the two templates belongs to neither and must give an empty template.
    EXPECT_EQ(pages::FindPageTemplate(206).count, 0u);
}

using HeadlessTemplatesTest = PagesTest;

// Realised on a device that offers every choice: the headless controls as the templates make them.
TEST_F(HeadlessTemplatesTest, HeadlessPagesHaveTheTemplatesControls) {
    state.deviceInfo->calibrationAddress = 0x7FF;
    for (const ExpectedTemplate* expected : kTemplates) {
        SCOPED_TRACE(expected->name);
        IKnSettingsPage* page =
            expected == &kCommunications ? OpenCommunications() : OpenMemoryRanges();
        for (const ExpectedControl& e : expected->controls) {
            // Controls sharing -1 cannot be told apart by id, so there is nothing to look up for
            // them.
            if (e.id == -1) continue;
            SCOPED_TRACE(e.id);
            EXPECT_EQ(Shown(page, e.id), e.shown);
            // Edit fields and the combo box show current values, not template text: the baud list
            // reads "9600" at that rate, while its template text is empty.
            if (e.kind != K::kEdit && e.kind != K::kComboBox) {
                EXPECT_EQ(TextOf(page, e.id), e.text);
            }
        }
        // Controls without an id are not the host's to operate.
        BOOL shown = 0;
        EXPECT_EQ(page->IsShown(-1, &shown), E_INVALIDARG);
        // The sheet is closed before the next template opens its own page.
        services.CloseSheet();
    }
}

}  // namespace
}  // namespace pages_test
