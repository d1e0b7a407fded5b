// What ended an operation on the line, for the trace and the host's hint: a board that fell
// silent after some good answers, a line that hung up, answers with a wrong checksum, answers
// to something else, an answer that never ended.
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

class LineFailureTest : public EngineTest {
  protected:
    LineFailureTest() {
        Info().programEnd = 0xFFF;
        Info().programBytesPerAddress = 1;
        state.rangeStart = 0x800;
        state.rangeEnd = 0xFFF;
        state.programSelected = 1;
    }
};

// The n-th packet (from 1) and those after it get `answer`, the ones before a good answer.
using Answer = Bytes (*)(const Bytes& request);

Bytes Good(const Bytes& request) {
    if (request[0] != 0x01) return Frame({request[0]});
    Bytes answer(request.begin(), request.begin() + 5);
    answer.insert(answer.end(), request[1], 0x5A);
    return Frame(answer);
}
Bytes Nothing(const Bytes&) { return {}; }
Bytes WrongChecksum(const Bytes& request) {
    Bytes line = Good(request);
    line[line.size() - 2] ^= 0x01;  // the checksum, never a control byte here
    return line;
}
Bytes OtherBlock(const Bytes& request) {
    Bytes other = request;
    other[3] ^= 0x01;
    return Good(other);
}
Bytes Foreign(const Bytes&) { return Frame({0x83}); }
Bytes EndlessStarts(const Bytes&) {
    Bytes starts;
    for (int i = 0; i < 400; ++i) starts.insert(starts.end(), {0x0F, 0x0F, 0x01});
    return starts;
}

struct Case {
    const char* name;
    int operation;  // 4 read, 7 erase
    int from;       // the first packet that meets `answer`
    Answer answer;
    int silentResult;  // what a read of an empty line gives: 0 time-out, -1 hang-up
    const char* failure;
};

TEST_F(LineFailureTest, TheFailureIsNamedWithTheGoodAnswersBeforeIt) {
    const std::vector<Case> cases = {
        {"nothing ever", 7, 1, Nothing, 0, "silent after 0"},
        {"silent after three acknowledgements", 7, 4, Nothing, 0, "silent after 3"},
        {"silent after two read answers", 4, 3, Nothing, 0, "silent after 2"},
        {"hung up after five acknowledgements", 7, 6, Nothing, -1, "hangup after 5"},
        {"read answer with a wrong checksum", 4, 2, WrongChecksum, 0, "checksum after 1"},
        {"acknowledgement with a wrong checksum", 7, 3, WrongChecksum, 0, "checksum after 2"},
        {"answer of another block", 4, 1, OtherBlock, 0, "mismatch after 0"},
        {"another command's packet instead of the acknowledgement", 7, 2, Foreign, 0,
         "mismatch after 1"},
        {"start bytes without end", 4, 2, EndlessStarts, 0, "incomplete after 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transport.failures.clear();
        transport.packets.clear();
        transport.input.clear();
        transport.silentResult = c.silentResult;
        transport.responder = [this, &c](const Bytes& request) {
            return static_cast<int>(transport.packets.size()) >= c.from ? c.answer(request)
                                                                       : Good(request);
        };
        BootloaderProgrammer& p = Programmer();
        if (c.operation == 4) p.Read();
        if (c.operation == 7) p.Erase();
        EXPECT_NE(p.errorCode, 0);
        EXPECT_EQ(transport.failures, (std::vector<std::string>{c.failure}));
    }
}

}  // namespace
}  // namespace engine_test
