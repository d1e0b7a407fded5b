// An interpreter of registrar scripts: the text format of the "REGISTRY" resources that describe
// registry keys to create at registration and to remove at unregistration.
//
//   HKCR
//   {
//       NoRemove CLSID                      keep the key itself at unregistration
//       {
//           ForceRemove '{...}' = s 'Name'  remove the old subtree before writing
//           {
//               val ThreadingModel = s 'Apartment'
//           }
//       }
//   }
//
// Tokens are separated by white space; a name is bare or quoted ('' inside quotes is one quote).
// Value types: s (string), e (expandable string), d (32-bit number), b (hex bytes). "Delete" on a
// key removes it at registration. %NAME% is replaced from the replacement list (names compared
// without case), %% is a percent sign. A script is parsed whole before the registry is touched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com.h"

enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };

struct RegistryData {
    enum class Type { String, ExpandString, Dword, Binary };
    Type type = Type::String;
    std::string text;
    std::uint32_t number = 0;
    std::vector<std::uint8_t> bytes;
};

// The registry as the interpreter and the registration steps see it. Paths are relative to the
// root, separated by backslashes; value name "" is the key's default value.
class RegistryAccess {
  public:
    virtual ~RegistryAccess() = default;
    // Opens the key, creating it and missing parents.
    virtual HRESULT CreateKey(RegistryRoot root, const std::string& path) = 0;
    // Writes a value into an existing or new key.
    virtual HRESULT SetValue(RegistryRoot root, const std::string& path, const std::string& name,
                             const RegistryData& data) = 0;
    // Deletes the key with its whole subtree; S_OK when it does not exist.
    virtual HRESULT DeleteTree(RegistryRoot root, const std::string& path) = 0;
    // Deletes one value; S_OK when the key or the value does not exist.
    virtual HRESULT DeleteValue(RegistryRoot root, const std::string& path,
                                const std::string& name) = 0;
};

struct Replacement {
    std::string name;
    std::string value;
};

// The value of a replacement that stands inside a quoted string: every single quote doubled.
std::string QuoteForScript(std::string_view text);

// Registers (or unregisters) what the script describes. A syntax error or an unknown replacement
// gives E_FAIL without touching the registry; otherwise the first failing registry call's result
// is returned and the rest of the script is skipped.
HRESULT ApplyRegistrarScript(std::string_view script, const std::vector<Replacement>& replacements,
                             bool registering, RegistryAccess& registry);
