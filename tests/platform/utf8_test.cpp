// UTF-8 and UTF-16 both ways, with what becomes of text that is not well formed.
#include <gtest/gtest.h>

#include <string>

#include "platform/utf8.h"

namespace {

struct Case {
    const char* narrow;
    std::u16string wide;
};

TEST(Utf8ToUtf16, DecodesEachLengthAndReplacesWhatIsMalformed) {
    const Case cases[] = {
        {"", u""},
        {"KV176-32K", u"KV176-32K"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"\xE2\x41", u"?A"},  // cut short: the byte that follows counts on its own
        {"\x80z", u"?z"},     // a continuation byte without a lead
        {"\xF8\x80", u"??"},  // no such lead byte
        {"a\xC3", u"a?"},     // cut by the end of the text
        {"\xF4\x90\x80\x80", u"?"},  // beyond U+10FFFF
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::Utf8ToUtf16(c.narrow, u'?'), c.wide) << c.narrow;
    }
    EXPECT_EQ(platform::Utf8ToUtf16("\x80", u'\uFFFD'), u"\uFFFD");
    EXPECT_EQ(platform::Utf8ToUtf16(nullptr, u'?'), u"");
}

TEST(Utf16ToUtf8, EncodesEachLengthAndReplacesLoneSurrogates) {
    const Case cases[] = {
        {"", u""},
        {"KV176-32K", u"KV176-32K"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"a?b", u"a\xD800" u"b"},  // a high surrogate without its low one
        {"?", u"\xDC00"},          // a low one on its own
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::Utf16ToUtf8(c.wide.c_str(), '?'), c.narrow) << c.narrow;
    }
    EXPECT_EQ(platform::Utf16ToUtf8(nullptr, '?'), "");
}

}  // namespace
