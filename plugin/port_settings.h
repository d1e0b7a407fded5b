// Where the chosen port is kept between runs of the host: one lower-case hexadecimal digit in
// "KNBootLdrport.txt" beside the module, or in the user's own folder when the module's cannot be
// written.
#pragma once

#include <cstddef>
#include <string>

class EngineHost;
class ProgrammerState;

class PortSettings {
public:
    // Room for the module's whole path: 255 UTF-16 units take at most 3 bytes each in UTF-8.
    static constexpr std::size_t kDirectorySize = 3 * 255 + 1;

    // The module's own directory, or `directory` when one is given (tests name their own).
    void Locate(const char* directory);
    const char* Directory() const { return directory; }
    // The stored choice, 0 for anything out of range; false when there is no file.
    bool Read(int* index) const;
    // False when the file cannot be written; `where` then names the file it was to be.
    bool Write(int index, std::string* where) const;

private:
    char directory[kDirectorySize] = {};
};

// The kept choice, and the USB mode that choice 4 means, for `state`. Without a file: COM1 in
// USB mode, said in `output` and kept at once.
int ReadPortChoice(const PortSettings& settings, ProgrammerState& state, EngineHost& output);
// Keeps the state's port; says in `output` when the file cannot be written.
void WritePortChoice(const PortSettings& settings, const ProgrammerState& state,
                     EngineHost& output);
