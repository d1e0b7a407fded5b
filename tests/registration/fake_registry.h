// An in-memory registry: keys compared without case as on Windows, a flat dump for comparisons,
// and one injectable failing call.
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "plugin/registrar.h"

// Keeps every key in one flat map from its lowercased full path to its original spelling and
// values; the hierarchy exists only in the backslashes of the path. The overridden registry calls
// first pass through Fails, which counts them and may answer the injected failure before anything
// changes. Put, HasKey and Dump use the same map without counting, so a test can arrange and
// inspect keys without disturbing calls.
class FakeRegistry : public RegistryAccess {
  public:
    // "HKCR\\A\\B" style names in dumps and in the helpers below.
    static std::string Full(RegistryRoot root, const std::string& path) {
        // The numeric value of the root is the index, so the names must stand in the order of
        // RegistryRoot.
        static const char* const kNames[] = {"HKCR", "HKCU", "HKLM", "HKU", "HKCC"};
        return std::string(kNames[static_cast<int>(root)]) + "\\" + path;
    }

    HRESULT CreateKey(RegistryRoot root, const std::string& path) override {
        if (Fails("create", root, path)) return failure;
        AddKey(Full(root, path));
        return S_OK;
    }

    HRESULT SetValue(RegistryRoot root, const std::string& path, const std::string& name,
                     const RegistryData& data) override {
        // The value name is part of the operation, as in "set V". For the default value the name
        // is empty and the operation is "set " with its trailing space.
        if (Fails("set " + name, root, path)) return failure;
        const std::string key = Full(root, path);
        AddKey(key);
        // Assigning replaces spelling and data together, so writing a value twice leaves one
        // entry, the later one.
        keys_[Lower(key)].values[Lower(name)] = {name, data};
        return S_OK;
    }

    HRESULT DeleteTree(RegistryRoot root, const std::string& path) override {
        if (Fails("delete", root, path)) return failure;
        const std::string key = Lower(Full(root, path));
        for (auto it = keys_.begin(); it != keys_.end();) {
            // The added backslash keeps siblings apart: deleting HKCR\A also removes HKCR\A\B but
            // leaves HKCR\AB. When nothing matches, the result is still S_OK.
            if (it->first == key || it->first.rfind(key + "\\", 0) == 0)
                it = keys_.erase(it);
            else
                ++it;
        }
        return S_OK;
    }

    HRESULT DeleteValue(RegistryRoot root, const std::string& path,
                        const std::string& name) override {
        if (Fails("delete " + name, root, path)) return failure;
        auto it = keys_.find(Lower(Full(root, path)));
        // A missing key or value counts as deleted, so the caller gets S_OK either way.
        if (it != keys_.end()) it->second.values.erase(Lower(name));
        return S_OK;
    }

    // Creates a key outside any script (for keys that exist before registration).
    void Put(const std::string& full, const std::string& name = "", const std::string& text = "") {
        AddKey(full);
        // With empty text only the key is created, without a value.
        if (!text.empty()) {
            RegistryData data;
            data.text = text;
            keys_[Lower(full)].values[Lower(name)] = {name, data};
        }
    }

    bool HasKey(const std::string& full) const { return keys_.count(Lower(full)) != 0; }

    // One line per key ("KEY") and per value ("KEY|name|text"); the default value is named "@".
    // Numbers print in decimal, bytes in hex.
    std::set<std::string> Dump(const std::string& under = "") const {
        std::set<std::string> lines;
        const std::string prefix = Lower(under);
        for (const auto& [lowered, key] : keys_) {
            // An empty prefix dumps everything; otherwise the key itself and its descendants pass,
            // by the same backslash test as in DeleteTree.
            if (!prefix.empty() && lowered != prefix && lowered.rfind(prefix + "\\", 0) != 0)
                continue;
            lines.insert(key.name);
            for (const auto& [unused, value] : key.values) {
                lines.insert(key.name + "|" + (value.name.empty() ? "@" : value.name) + "|" +
                             Text(value.data));
            }
        }
        return lines;
    }

    // The next call of `operation` ("create", "set NAME", "delete", "delete NAME") on `full`
    // answers `failure`.
    void FailOn(const std::string& operation, const std::string& full) {
        failOperation_ = operation;
        failKey_ = Lower(full);
    }
    HRESULT failure = E_ACCESSDENIED;
    // Counts failing calls too, so zero means that the registry was not called at all.
    int calls = 0;

  private:
    struct Value {
        std::string name;
        RegistryData data;
    };
    struct Key {
        std::string name;
        std::map<std::string, Value> values;
    };

    static std::string Lower(std::string text) {
        // The lambda takes unsigned char because tolower is undefined for negative values other
        // than EOF, which a plain char above 127 may become.
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    }

    static std::string Text(const RegistryData& data) {
        switch (data.type) {
            case RegistryData::Type::Dword:
                return std::to_string(data.number);
            case RegistryData::Type::Binary: {
                std::string hex;
                static const char kDigits[] = "0123456789ABCDEF";
                for (auto b : data.bytes) {
                    hex.push_back(kDigits[b >> 4]);
                    hex.push_back(kDigits[b & 15]);
                }
                return hex;
            }
            case RegistryData::Type::ExpandString:
                return "(expand)" + data.text;
            default:
                return data.text;
        }
    }

    // The search starts at the second backslash, so the bare root gets no entry as a parent:
    // HKCR\A\B adds HKCR\A, then HKCR\A\B. A key already present keeps its first spelling and its
    // values.
    void AddKey(const std::string& full) {
        // Parents exist implicitly, as CreateKey makes them.
        for (std::size_t slash = full.find('\\', full.find('\\') + 1); slash != std::string::npos;
             slash = full.find('\\', slash + 1)) {
            const std::string parent = full.substr(0, slash);
            if (!keys_.count(Lower(parent))) keys_[Lower(parent)].name = parent;
        }
        if (!keys_.count(Lower(full))) keys_[Lower(full)].name = full;
    }

    bool Fails(const std::string& operation, RegistryRoot root, const std::string& path) {
        ++calls;
        if (failOperation_.empty() || Lower(operation) != Lower(failOperation_) ||
            Lower(Full(root, path)) != failKey_)
            return false;
        // Disarmed on the first match, so a later identical call succeeds.
        failOperation_.clear();
        return true;
    }

    std::map<std::string, Key> keys_;
    std::string failOperation_;
    std::string failKey_;
};
