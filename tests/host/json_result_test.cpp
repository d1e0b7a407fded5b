/*
 * Pins down the exact text of the machine-readable results: how strings are escaped, how a board's
 * record is written and then renamed by a gang, how lines reach a log, and how times and digests
 * look. A gang test feeds the output of FormatBoardRecord into BoardRecordOfGang, so the two have
 * to agree on the layout of a record. Digests are held against fixed vectors and against the
 * sha256sum program, which has to be on the machine's path. Temporary files get names of their
 * own, so runs side by side do not meet.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "host/cli/json_result.h"
#include "host/cli/sha256.h"

namespace knqp {
namespace {

TEST(JsonString, EscapesControlsAndKeepsUtf8) {
    const std::string kBad = "\xef\xbf\xbd";  // U+FFFD
    struct Case {
        // A std::string and not a char pointer, because one case holds a NUL byte: its length of 3
        // is given, or the text would end after the first letter.
        std::string text;
        std::string json;
    };
    // The number of U+FFFD in a result matters. A cut sequence that began well (e2 82) gives one
    // for both bytes. C0 can begin no sequence, so c0 af gives two. ED may not be followed by A0,
    // nor F4 by 90, so those sequences break at their first byte and each of their three or four
    // bytes is replaced alone.
    const Case cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
        {"\n\nReading....\r\n\t", R"("\n\nReading....\r\n\t")"},
        {std::string("a\0b", 3), R"("a\u0000b")"},
        {"\x01\x1f\x7f\b\f", R"("\u0001\u001f\u007f\b\f")"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        // Not UTF-8: a Latin-1 byte, a cut sequence, an overlong slash, a surrogate, a stray
        // continuation byte, a code point above U+10FFFF; each becomes U+FFFD.
        {"caf\xe9!", "\"caf" + kBad + "!\""},
        {"\xe2\x82", "\"" + kBad + "\""},
        {"\xc0\xaf", "\"" + kBad + kBad + "\""},
        {"\xed\xa0\x80", "\"" + kBad + kBad + kBad + "\""},
        {"\x80x", "\"" + kBad + "x\""},
        {"\xf4\x90\x80\x80", "\"" + kBad + kBad + kBad + kBad + "\""},
    };
    for (const Case& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.json;
}

TEST(JsonString, EveryByteGivesPlainAscii) {
    // Whatever the plug-in writes, the line stays one line of printable text or UTF-8.
    for (int b = 0; b < 256; ++b) {
        std::string json = JsonString(std::string(1, static_cast<char>(b)));
        // Unsigned, since a lone byte such as 0xE9 comes out as ef bf bd: as signed chars these
        // would be negative and fail the comparison with 0x20.
        for (unsigned char c : json) {
            EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "byte " << b << " gives " << json;
        }
    }
}

TEST(BoardRecord, NamesTheAdapterBehindThePort) {
    BoardRecord record;
    record.usb = UsbIds{"0403", "6001", "A10KX9"};
    EXPECT_NE(FormatBoardRecord(record).find(
                  R"("port_usb":{"vendor_id":"0403","product_id":"6001","serial_number":"A10KX9"})"),
              std::string::npos)
        << FormatBoardRecord(record);
    // Without an adapter the key stays in the record with the value null, so a reader finds it
    // either way.
    record.usb.reset();
    EXPECT_NE(FormatBoardRecord(record).find(R"("port_usb":null)"), std::string::npos);
}

// The gang names each worker's record by its board, first, and a board it stopped ends as the
// run did.
TEST(BoardRecordOfGang, NamesTheBoardAndStopsWhatTheGangStopped) {
    BoardRecord worker;
    worker.exitStatus = 143;
    worker.error = "stopped";
    const std::string line = FormatBoardRecord(worker);
    // With false the gang did not stop this board: the worker's own status 143 and its error stay,
    // and the 1 passed here is not used.
    const std::string ran = BoardRecordOfGang(line, "/dev/ttyUSB1", false, 1, "");
    // rfind with position 0 matches at the very start only, so this checks a prefix: the board's
    // name has to follow the record's kind directly.
    EXPECT_EQ(ran.rfind(R"({"record":"board","board":"/dev/ttyUSB1","schema":)", 0), 0u) << ran;
    EXPECT_NE(ran.find(R"("result":"stopped","exit_status":143,"error":"stopped")"),
              std::string::npos)
        << ran;
    // With true the gang's view wins: status 143 becomes 1, and the worker's bare "stopped" gives
    // way to the gang's reason.
    const std::string stopped =
        BoardRecordOfGang(line, "sim-2", true, 1, "another board failed (--fail-fast)");
    // The second literal needs the delimiter x because its text holds a parenthesis followed by a
    // quote, which would end a plain raw string early.
    EXPECT_NE(stopped.find(R"("result":"stopped","exit_status":1,)"
                           R"x("error":"another board failed (--fail-fast)")x"),
              std::string::npos)
        << stopped;
    // What the worker knows of its board stays.
    worker.error = "stopped: the board is left partly written; program it again before it is used";
    // An error that says more than "stopped" is kept behind the gang's reason and a semicolon, so
    // the warning about a partly written board is not lost.
    const std::string partly = BoardRecordOfGang(FormatBoardRecord(worker), "sim-2", true, 130,
                                                 "interrupted");
    EXPECT_NE(partly.find(R"("error":"interrupted; stopped: the board is left partly written;)"),
              std::string::npos)
        << partly;
    // A line that is no board record, or one cut off before its closing brace, gives an empty
    // string and not a half-made record.
    EXPECT_EQ(BoardRecordOfGang("{\"record\":\"summary\"}", "sim-1", false, 0, ""), "");
    EXPECT_EQ(BoardRecordOfGang("{\"record\":\"board\"", "sim-1", false, 0, ""), "");
}

// A log keeps one record a line, whatever its last line was left as.
TEST(WriteJsonLines, AppendsWholeLinesToALog) {
    const std::string path = testing::TempDir() + "knqp-append-" + std::to_string(getpid());
    // Reads the file in binary, so that line ends are compared byte for byte.
    auto content = [&path] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    Options o;
    o.jsonAppend = path;
    const struct {
        const char* before;  // null: no file
        const char* after;
    } cases[] = {
        {nullptr, "{\"b\":2}\n"},
        {"", "{\"b\":2}\n"},
        {"{\"a\":1}\n", "{\"a\":1}\n{\"b\":2}\n"},
        // Cut short (a run that was killed, an editor that ends no line).
        {"{\"a\":1}", "{\"a\":1}\n{\"b\":2}\n"},
    };
    for (const auto& c : cases) {
        // Each case starts from no file; otherwise the null case would find what the case before
        // it left.
        std::remove(path.c_str());
        // The unnamed stream is closed at the end of this statement, so the old content is on disk
        // before WriteJsonLines opens the file.
        if (c.before) std::ofstream(path, std::ios::binary) << c.before;
        std::string error;
        // The record is passed without a line end; the writer adds it, and first ends an old last
        // line that has none.
        EXPECT_TRUE(WriteJsonLines(o, {"{\"b\":2}"}, &error)) << error;
        EXPECT_EQ(content(), c.after) << (c.before ? c.before : "(none)");
    }
    std::remove(path.c_str());
}

TEST(Iso8601Utc, GivesUtcWithMilliseconds) {
    using namespace std::chrono;
    EXPECT_EQ(Iso8601Utc(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
    // 951782400 s are 11016 days: 10957 up to 2000 and 59 more, which is 29 February, a day that
    // exists because 2000 is divisible by 400.
    EXPECT_EQ(Iso8601Utc(system_clock::time_point{milliseconds(951782400500LL)}),
              "2000-02-29T00:00:00.500Z");
    // 999 ms must stay within second 46 and not be rounded up to the next one.
    EXPECT_EQ(Iso8601Utc(system_clock::time_point{milliseconds(1798166806999LL)}),
              "2026-12-25T02:46:46.999Z");
}

TEST(Sha256, KnownVectors) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // These 56 bytes with the marker byte and the 8-byte length make 65, so the padding spills
    // into a second block.
    EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // 1000 is 15 blocks of 64 and 40 bytes over, so the first Update already leaves a part block
    // that the next one has to go on filling.
    Sha256 million;
    std::string thousand(1000, 'a');
    for (int i = 0; i < 1000; ++i) million.Update(thousand.data(), thousand.size());
    EXPECT_EQ(million.HexDigest(),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Gives the 64 hex digits that sha256sum prints for the bytes. On a failure the result is a text
// of another length, which the caller tells by its size.
std::string Sha256sum(const std::string& bytes) {
    char name[] = "/tmp/knqp-sha-XXXXXX";
    // mkstemp writes the chosen name into the array, so it must be writable; the file is then
    // filled through its name.
    int fd = mkstemp(name);
    if (fd < 0) return "mkstemp failed";
    close(fd);
    // Closed, and so flushed, at the end of the statement, before the command reads the file.
    std::ofstream(name, std::ios::binary) << bytes;
    std::string command = std::string("sha256sum ") + name;
    std::FILE* pipe = popen(command.c_str(), "r");
    // sha256sum prints the file's name after the digest; reading 64 characters leaves that out.
    char digest[65] = {};
    std::size_t got = pipe ? std::fread(digest, 1, 64, pipe) : 0;
    if (pipe) pclose(pipe);
    std::remove(name);
    return std::string(digest, got);
}

// Every padding case (a length byte that fits the last block or needs one more), in pieces of
// every size, as sha256sum hashes the same bytes.
TEST(Sha256, AgreesWithSha256sumAcrossBlockEdges) {
    std::string bytes;
    // 37 is odd, so the values repeat only after 256 steps and all 200 bytes differ: a piece taken
    // from the wrong place changes the digest.
    for (int i = 0; i < 200; ++i) bytes += static_cast<char>(i * 37 + 11);
    // 55 bytes are the most that fit one block with the marker and the length (55 + 1 + 8 = 64);
    // 56 need a second. 119 and 120 are the same edge one block later.
    for (std::size_t length : {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 200}) {
        std::string part = bytes.substr(0, length);
        std::string expected = Sha256sum(part);
        // Stops here if sha256sum gave no digest, since every comparison below would fail for that
        // reason alone.
        ASSERT_EQ(expected.size(), 64u);
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}, length}) {
            Sha256 hash;
            for (std::size_t at = 0; at < length; at += piece) {
                // The last piece may be shorter: 65 bytes in pieces of 64 end with a piece of 1.
                hash.Update(part.data() + at, std::min(piece, length - at));
            }
            EXPECT_EQ(hash.HexDigest(), expected) << length << " bytes in pieces of " << piece;
        }
    }
}

}  // namespace
}  // namespace knqp
