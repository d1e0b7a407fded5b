// Prints what Windows reads of a program's own description: the strings of its version resource
// and its manifest, for run.sh to compare.
//   file_version PATH
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

// The exit code is 2 for a wrong argument count and 1 when the version data cannot be read. A
// missing version resource or manifest is printed as a line of its own and still ends with 0.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(argv[1], &handle);
    if (size == 0) {
        std::printf("no version resource\n");
    } else {
        std::vector<char> data(size);
        if (!GetFileVersionInfoA(argv[1], 0, size, data.data())) return 1;
        for (const char* name : {"FileVersion", "ProductVersion", "FileDescription",
                                 "OriginalFilename", "ProductName", "LegalCopyright"}) {
            void* text = nullptr;
            UINT length = 0;
            // Only this one language and code page block is searched; a string it lacks is left
            // out of the output.
            const std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
            if (VerQueryValueA(data.data(), query.c_str(), &text, &length) && text != nullptr)
                std::printf("%s=%s\n", name, static_cast<const char*>(text));
        }
    }
    // Mapped as data, the program's code does not run.
    const HMODULE module = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
    const HRSRC manifest = module ? FindResourceA(module, MAKEINTRESOURCEA(1), RT_MANIFEST) : nullptr;
    if (manifest == nullptr) {
        std::printf("no manifest\n");
        return 0;
    }
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
    // Resource data need not end in a zero byte, so its size limits the print.
    std::printf("manifest:\n%.*s\n", static_cast<int>(SizeofResource(module, manifest)), bytes);
    return 0;
}
