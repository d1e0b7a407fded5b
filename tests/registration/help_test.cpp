// Help where no viewer exists: one notice in the output, then silence.
#include "plugin/help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
TEST(Help, WithoutViewerTheFirstRequestSaysSoOnce) {
    std::vector<std::string> lines;
    const HelpNotice notice = [&lines](const char* text) { lines.push_back(text); };
    ShowHelp(kHelpContextCommunications, notice);
    ShowHelp(kHelpContextMemoryRanges, notice);
    ShowHelp(kHelpContextCommunications, notice);
    EXPECT_EQ(lines, std::vector<std::string>{"Help is not available on this system."});
}
#endif
