// The progress line: it must fit the terminal, or every update scrolls a new line.
#include <gtest/gtest.h>

#include <string>

#include "host/cli/progress_display.h"

namespace knqp {
namespace {

TEST(ProgressLine, FitsEveryWidthWithTheTimes) {
    for (int columns : {20, 40, 50, 80, 120, 200}) {
        for (const char* label : {"Programming", "Blank Checking"}) {
            std::string counting = ProgressDisplay::Render(label, 1000, 32256, 65.0, columns, 60);
            std::string busy = ProgressDisplay::Render(label, 0, 32256, 3.0, columns);
            EXPECT_LT(counting.size(), static_cast<std::size_t>(columns)) << counting;
            EXPECT_LT(busy.size(), static_cast<std::size_t>(columns)) << busy;
            if (columns < 50) continue;
            // 1000 bytes in 60 s: 31256 more take 31:15.
            EXPECT_NE(counting.find("1:05"), std::string::npos) << counting;
            EXPECT_NE(counting.find("31:15 left"), std::string::npos) << counting;
            EXPECT_NE(busy.find("0:03"), std::string::npos) << busy;
        }
    }
}

TEST(ProgressLine, MovesBeforeTheFirstByteIsCounted) {
    // The erase before programming moves no byte of the images.
    std::string first = ProgressDisplay::Render("Programming", 0, 32256, 1.0, 80);
    std::string later = ProgressDisplay::Render("Programming", 0, 32256, 1.5, 80);
    EXPECT_NE(first, later);
    EXPECT_NE(first.find("<=>"), std::string::npos) << first;
}

}  // namespace
}  // namespace knqp
