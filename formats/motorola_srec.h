// Motorola S-record files: reading into address-tagged chunks, writing S1, S2 or S3 records.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

#include "formats/intel_hex.h"

namespace formats {

// S0 header (checked, ignored), S1/S2/S3 data with 16-, 24- and 32-bit addresses, S5/S6 record
// counts (checked against the data records before them), S7/S8/S9 termination (ends the file).
// Throws HexError ("file:line: what") for a malformed record, a wrong checksum or count, a line
// longer than the longest record, a record after the termination, a file without records, one
// that ends with neither a termination nor a matching count record (it may be cut short), or a
// byte given twice with different values. ReadImageFile opens the file.
HexFile ParseMotorolaSrec(std::istream& in, const std::string& name);

// An S0 header, data records of up to 16 bytes with the shortest address field that holds the
// highest address (S1, S2 or S3), the count of data records (S5, or S6 above 65535), and the
// termination record that matches the data records (S9, S8 or S7).
void WriteMotorolaSrec(std::ostream& out, const ByteMap& bytes);

}  // namespace formats
