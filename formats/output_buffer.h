// What both systems' output files write through: a stream buffer that passes what is written on
// in large pieces and stops at the first failure, which the system's side keeps with its reason.
#pragma once

#include <cstddef>
#include <streambuf>
#include <vector>

namespace formats {

class OutputBuffer : public std::streambuf {
  public:
    OutputBuffer() : buffer_(1 << 16) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

  protected:
    // Writes all `size` bytes; false when they are not, with the reason kept for Error().
    virtual bool Put(const char* data, std::size_t size) = 0;

    int_type overflow(int_type c) override {
        if (!Drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return Drain() ? 0 : -1; }

  private:
    bool Drain() {
        if (failed_) return false;
        if (!Put(pbase(), static_cast<std::size_t>(pptr() - pbase()))) {
            failed_ = true;
            return false;
        }
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return true;
    }

    std::vector<char> buffer_;
    bool failed_ = false;
};

}  // namespace formats
