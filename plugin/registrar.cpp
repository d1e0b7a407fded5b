/*
 * Carries out a registration script on the registry, or undoes it. ApplyRegistrarScript passes the
 * text through Expand, Tokenize and Parser, which build a tree of roots, keys and values. Registry
 * calls begin only after the whole script has parsed, so a malformed one changes nothing.
 * RegisterKey or UnregisterKey then walks the tree in script order, and the first failing registry
 * call ends the walk with its result; changes made before it remain.
 */
#include "plugin/registrar.h"

#include <cctype>
#include <cstddef>

namespace {

// The quoted mark separates text from grammar: a bare } closes a body, while '}' in quotes is an
// ordinary name or data.
struct Token {
    std::string text;
    bool quoted = false;
};

struct ScriptValue {
    std::string name;
    RegistryData data;
};

// The flag matters in both directions. None and ForceRemove lose their whole tree on
// unregistering, NoRemove keeps the key itself, and Delete acts only while registering.
struct ScriptKey {
    enum class Flag { None, NoRemove, ForceRemove, Delete };
    Flag flag = Flag::None;
    std::string name;
    bool hasDefault = false;
    RegistryData defaultValue;
    std::vector<ScriptValue> values;
    std::vector<ScriptKey> children;
};

struct ScriptRoot {
    RegistryRoot root = RegistryRoot::ClassesRoot;
    std::vector<ScriptKey> keys;
};

bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts are needed because tolower is undefined for negative values, which a plain
        // char may hold.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One pass: a replaced value is never scanned again, so a '%' in a path stays a '%'.
bool Expand(std::string_view script, const std::vector<Replacement>& replacements,
            std::string* out) {
    out->clear();
    std::size_t i = 0;
    while (i < script.size()) {
        const char c = script[i];
        if (c != '%') {
            out->push_back(c);
            ++i;
            continue;
        }
        const std::size_t end = script.find('%', i + 1);
        // A '%' without a partner fails the whole script rather than being copied.
        if (end == std::string_view::npos) return false;
        const std::string_view name = script.substr(i + 1, end - i - 1);
        // Two percent signs in a row stand for one: "100%%" becomes "100%".
        if (name.empty()) {
            out->push_back('%');
        } else {
            bool found = false;
            // If a name occurs twice in the list, its first entry wins.
            for (const Replacement& r : replacements) {
                if (SameWord(r.name, name)) {
                    out->append(r.value);
                    found = true;
                    break;
                }
            }
            if (!found) return false;
        }
        i = end + 1;
    }
    return true;
}

// Splits at white space, except inside single quotes. The input 'it''s' { gives the quoted text
// it's and the bare word {. A bare word ends only at white space, so a brace must stand apart from
// its neighbours: Name{ would be a single word.
bool Tokenize(std::string_view text, std::vector<Token>* tokens) {
    std::size_t i = 0;
    while (true) {
        while (i < text.size() && IsSpace(text[i])) ++i;
        if (i == text.size()) return true;
        Token token;
        if (text[i] == '\'') {
            token.quoted = true;
            ++i;
            while (true) {
                if (i == text.size()) return false;  // unterminated
                if (text[i] == '\'') {
                    if (i + 1 < text.size() && text[i + 1] == '\'') {
                        token.text.push_back('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                token.text.push_back(text[i++]);
            }
        } else {
            while (i < text.size() && !IsSpace(text[i])) token.text.push_back(text[i++]);
        }
        tokens->push_back(std::move(token));
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads decimal, or hexadecimal after 0x: "0x1F" runs through 1 and 1 * 16 + 15 to 31. Signs and
// empty text are refused, and so is a bare "0x", which is too short for the prefix test and fails
// on its x as a decimal digit. On failure the output is left untouched.
bool ParseNumber(const std::string& text, std::uint32_t* value) {
    std::uint64_t result = 0;
    std::size_t i = 0;
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    }
    if (i == text.size()) return false;
    for (; i < text.size(); ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0 || static_cast<unsigned>(digit) >= base) return false;
        result = result * base + static_cast<unsigned>(digit);
        // Testing after each digit keeps the 64-bit sum from overflowing, however long the text
        // is. "4294967296" is refused at its last digit, one above the largest 32-bit value.
        if (result > 0xFFFFFFFFu) return false;
    }
    *value = static_cast<std::uint32_t>(result);
    return true;
}

// Two digits make one byte, the high half first: "0aFF" gives 10 and 255. An odd length is
// refused, and an empty text is valid and gives no bytes.
bool ParseBytes(const std::string& text, std::vector<std::uint8_t>* bytes) {
    if (text.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes->push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

// Descends recursively through the tokens, with ParseBody and ParseKey calling each other once per
// level of braces. The position only moves forward, and a failure at any depth makes ParseScript
// return false. The token list is held by reference and must outlive the parser.
class Parser {
  public:
    explicit Parser(const std::vector<Token>& tokens) : tokens_(tokens) {}

    bool ParseScript(std::vector<ScriptRoot>* roots) {
        while (pos_ < tokens_.size()) {
            ScriptRoot root;
            const Token& name = tokens_[pos_++];
            if (name.quoted || !RootFromName(name.text, &root.root)) return false;
            // The null argument tells ParseBody that it stands directly under a root, where a bare
            // "val" is an error.
            if (!Expect("{") || !ParseBody(&root.keys, nullptr)) return false;
            roots->push_back(std::move(root));
        }
        return true;
    }

  private:
    static bool RootFromName(const std::string& name, RegistryRoot* root) {
        static const struct {
            const char* shortName;
            const char* longName;
            RegistryRoot root;
        } kRoots[] = {
            {"HKCR", "HKEY_CLASSES_ROOT", RegistryRoot::ClassesRoot},
            {"HKCU", "HKEY_CURRENT_USER", RegistryRoot::CurrentUser},
            {"HKLM", "HKEY_LOCAL_MACHINE", RegistryRoot::LocalMachine},
            {"HKU", "HKEY_USERS", RegistryRoot::Users},
            {"HKCC", "HKEY_CURRENT_CONFIG", RegistryRoot::CurrentConfig},
        };
        for (const auto& r : kRoots) {
            if (SameWord(name, r.shortName) || SameWord(name, r.longName)) {
                *root = r.root;
                return true;
            }
        }
        return false;
    }

    bool IsWord(const char* word) const {
        // A quoted token never matches, which lets a script use reserved words and braces as names
        // by quoting them.
        return pos_ < tokens_.size() && !tokens_[pos_].quoted && SameWord(tokens_[pos_].text, word);
    }

    bool Expect(const char* word) {
        if (!IsWord(word)) return false;
        ++pos_;
        return true;
    }

    bool ParseName(std::string* name) {
        if (pos_ == tokens_.size() || IsWord("{") || IsWord("}") || IsWord("=")) return false;
        *name = tokens_[pos_++].text;
        return !name->empty();
    }

    // Keys (and, inside a key, "val" entries) up to and including the closing brace.
    bool ParseBody(std::vector<ScriptKey>* keys, std::vector<ScriptValue>* values) {
        while (true) {
            if (pos_ == tokens_.size()) return false;
            if (Expect("}")) return true;
            if (IsWord("val")) {
                // Values belong to a key; a key named "val" is written quoted.
                if (values == nullptr) return false;
                ++pos_;
                ScriptValue value;
                if (!ParseName(&value.name) || !Expect("=") || !ParseData(&value.data))
                    return false;
                values->push_back(std::move(value));
                continue;
            }
            ScriptKey key;
            if (!ParseKey(&key)) return false;
            keys->push_back(std::move(key));
        }
    }

    bool ParseKey(ScriptKey* key) {
        // A flag word is consumed before the name is read, so a key that is itself called Delete,
        // NoRemove or ForceRemove has to be quoted.
        if (Expect("NoRemove")) {
            key->flag = ScriptKey::Flag::NoRemove;
        } else if (Expect("ForceRemove")) {
            key->flag = ScriptKey::Flag::ForceRemove;
        } else if (Expect("Delete")) {
            key->flag = ScriptKey::Flag::Delete;
        }
        if (!ParseName(&key->name)) return false;
        if (Expect("=")) {
            if (!ParseData(&key->defaultValue)) return false;
            key->hasDefault = true;
        }
        // The body is optional: a key without braces has neither values nor children.
        if (Expect("{")) return ParseBody(&key->children, &key->values);
        return true;
    }

    bool ParseData(RegistryData* data) {
        // Data takes two tokens, a type letter and its text, so both must exist before either is
        // read. With five tokens and position 4 only one is left, and the parse fails.
        if (pos_ + 1 >= tokens_.size() || tokens_[pos_].quoted) return false;
        const std::string& type = tokens_[pos_].text;
        const Token& text = tokens_[pos_ + 1];
        // Without this test, data missing before a brace would swallow that brace and shift the
        // nesting of all that follows.
        if (!text.quoted && (text.text == "{" || text.text == "}" || text.text == "="))
            return false;
        pos_ += 2;
        if (SameWord(type, "s")) {
            data->type = RegistryData::Type::String;
            data->text = text.text;
            return true;
        }
        if (SameWord(type, "e")) {
            data->type = RegistryData::Type::ExpandString;
            data->text = text.text;
            return true;
        }
        if (SameWord(type, "d")) {
            data->type = RegistryData::Type::Dword;
            return ParseNumber(text.text, &data->number);
        }
        if (SameWord(type, "b")) {
            data->type = RegistryData::Type::Binary;
            return ParseBytes(text.text, &data->bytes);
        }
        return false;
    }

    const std::vector<Token>& tokens_;
    std::size_t pos_ = 0;
};

// The empty parent of a top-level key adds no leading backslash; "Software" and "Tool" give
// "Software\Tool".
std::string Join(const std::string& parent, const std::string& name) {
    return parent.empty() ? name : parent + "\\" + name;
}

HRESULT RegisterKey(RegistryAccess& registry, RegistryRoot root, const std::string& parent,
                    const ScriptKey& key) {
    const std::string path = Join(parent, key.name);
    // A Delete key ends here, so values or children written under it in the script have no effect.
    if (key.flag == ScriptKey::Flag::Delete) return registry.DeleteTree(root, path);
    HRESULT hr = S_OK;
    if (key.flag == ScriptKey::Flag::ForceRemove) {
        // The old tree has to go before CreateKey, so that no earlier values or subkeys survive
        // beside the new ones.
        hr = registry.DeleteTree(root, path);
        if (FAILED(hr)) return hr;
    }
    hr = registry.CreateKey(root, path);
    if (FAILED(hr)) return hr;
    if (key.hasDefault) {
        hr = registry.SetValue(root, path, "", key.defaultValue);
        if (FAILED(hr)) return hr;
    }
    for (const ScriptValue& value : key.values) {
        hr = registry.SetValue(root, path, value.name, value.data);
        if (FAILED(hr)) return hr;
    }
    // Children follow once their parent exists, and each receives the full path built so far.
    for (const ScriptKey& child : key.children) {
        hr = RegisterKey(registry, root, path, child);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT UnregisterKey(RegistryAccess& registry, RegistryRoot root, const std::string& parent,
                      const ScriptKey& key) {
    const std::string path = Join(parent, key.name);
    switch (key.flag) {
        // Registering only removed this key, so there is nothing to take back.
        case ScriptKey::Flag::Delete:
            return S_OK;
        // The key stays, and only the values and children named in the script are undone. For
        // NoRemove Software { Tool }, Software remains while Software\Tool is deleted with
        // everything below it.
        case ScriptKey::Flag::NoRemove:
            for (const ScriptValue& value : key.values) {
                const HRESULT hr = registry.DeleteValue(root, path, value.name);
                if (FAILED(hr)) return hr;
            }
            for (const ScriptKey& child : key.children) {
                const HRESULT hr = UnregisterKey(registry, root, path, child);
                if (FAILED(hr)) return hr;
            }
            return S_OK;
        // The whole tree goes, including entries that the script never named. A key shared with
        // other programs therefore needs NoRemove at its own level and at every level above it.
        default:
            return registry.DeleteTree(root, path);
    }
}

}  // namespace

std::string QuoteForScript(std::string_view text) {
    std::string quoted;
    for (const char c : text) {
        quoted.push_back(c);
        // Tokenize turns the doubled quote back into one, so "it's" travels as "it''s".
        // Replacement values are inserted before the text is split, and a single quote in a path
        // would otherwise end the quoted text early. The surrounding quotes are not added here.
        if (c == '\'') quoted.push_back('\'');
    }
    return quoted;
}

HRESULT ApplyRegistrarScript(std::string_view script, const std::vector<Replacement>& replacements,
                             bool registering, RegistryAccess& registry) {
    std::string expanded;
    std::vector<Token> tokens;
    std::vector<ScriptRoot> roots;
    // The order is fixed: replacements come first, so an inserted value is split and parsed like
    // the script's own text. Any failure in these three steps gives E_FAIL, while later failures
    // return the registry's own code.
    if (!Expand(script, replacements, &expanded) || !Tokenize(expanded, &tokens) ||
        !Parser(tokens).ParseScript(&roots))
        return E_FAIL;
    for (const ScriptRoot& root : roots) {
        for (const ScriptKey& key : root.keys) {
            const HRESULT hr = registering ? RegisterKey(registry, root.root, "", key)
                                           : UnregisterKey(registry, root.root, "", key);
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}
