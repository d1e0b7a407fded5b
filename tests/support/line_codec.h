// The test side of the packet format: builds answer packets and splits the bytes the engine wrote
// into packets. Written independently of the engine so that each checks the other.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

struct DecodedPacket {
    Bytes data;  // without the checksum
    bool checksumOk = false;
};

// A correct packet carrying `data`, escaped, with its checksum.
inline Bytes Frame(const Bytes& data) {
    Bytes line = {0x0F, 0x0F};
    unsigned sum = 0;
    auto put = [&line](std::uint8_t b) {
        if (b == 0x0F || b == 0x04 || b == 0x05) line.push_back(0x05);
        line.push_back(b);
    };
    for (std::uint8_t b : data) {
        put(b);
        sum += b;
    }
    put(static_cast<std::uint8_t>(256 - (sum & 0xFF)));
    line.push_back(0x04);
    return line;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Feeds written bytes one at a time; yields a packet at each end byte after two start bytes.
class PacketSplitter {
  public:
    // True when `b` completed a packet, which is then in `packet`.
    bool Feed(std::uint8_t b) {
        if (starts < 2) {
            starts = b == 0x0F ? starts + 1 : 0;
            return false;
        }
        if (escaped) {
            escaped = false;
            body.push_back(b);
            return false;
        }
        if (b == 0x05) {
            escaped = true;
            return false;
        }
        if (b != 0x04) {
            body.push_back(b);
            return false;
        }
        unsigned sum = 0;
        for (std::uint8_t x : body) sum += x;
        packet.checksumOk = !body.empty() && (sum & 0xFF) == 0;
        if (!body.empty()) body.pop_back();
        packet.data = body;
        body.clear();
        starts = 0;
        return true;
    }

    void Reset() {
        starts = 0;
        escaped = false;
        body.clear();
    }

    DecodedPacket packet;

  private:
    int starts = 0;
    bool escaped = false;
    Bytes body;
};

}  // namespace testing_support
