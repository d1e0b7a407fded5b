// Module information calls with a chosen step failing, and the error boxes they would show.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "plugin/module_info.h"

// Answers each module query with fixed data unless the test has picked that step to fail, so
// GatherModuleInfo can be driven down its success and error paths. The test sets failing,
// errorCode, path and files before the call and reads errors and filesAsked after it. Steps that
// have an error parameter fail through Fail, which hands out errorCode; version strings and file
// reads can only answer false.
class FakeModuleInfo : public ModuleInfoSystem {
  public:
    enum class Step {
        None,
        ModuleFileName,
        VersionInfoSize,
        VersionInfo,
        FileVersion,
        ProductVersion
    };

    Step failing = Step::None;
    std::uint32_t errorCode = 0;
    std::string path = "C:\\Tools.v2\\KNBootloader.dll";
    std::map<std::string, std::vector<std::uint8_t>> files;  // existing files by path
    std::vector<std::string> errors;                         // texts of the error boxes
    std::vector<std::string> filesAsked;

    bool ModuleFileName(void*, std::string* out, std::uint32_t* error) override {
        if (failing == Step::ModuleFileName) return Fail(error);
        *out = path;
        return true;
    }
    bool VersionInfoSize(const std::string&, std::uint32_t* size, std::uint32_t* error) override {
        if (failing == Step::VersionInfoSize) return Fail(error);
        *size = 64;
        return true;
    }
    bool VersionInfo(const std::string&, std::uint32_t size, std::vector<std::uint8_t>* data,
                     std::uint32_t* error) override {
        if (failing == Step::VersionInfo) return Fail(error);
        // The zeroed block only has the requested size; VersionString ignores it and answers by
        // name, so no real version resource is needed.
        data->assign(size, 0);
        return true;
    }
    bool VersionString(const std::vector<std::uint8_t>&, const char* name,
                       std::string* value) override {
        const std::string n = name;
        if (n == "FileVersion" && failing != Step::FileVersion) {
            *value = "1.0.0.4";
            return true;
        }
        if (n == "ProductVersion" && failing != Step::ProductVersion) {
            *value = "7.51.0.1";
            return true;
        }
        return false;
    }
    bool ReadFile(const std::string& file, std::vector<std::uint8_t>* content) override {
        // Recorded before the lookup, so a file that does not exist still shows up here. The
        // lookup itself needs the exact path, case included.
        filesAsked.push_back(file);
        const auto it = files.find(file);
        if (it == files.end()) return false;
        *content = it->second;
        return true;
    }
    void ShowError(const std::string& text) override { errors.push_back(text); }

  private:
    bool Fail(std::uint32_t* error) {
        *error = errorCode;
        return false;
    }
};
