// Where the settings file lives: the file "KNBootLdrport.txt" beside the plug-in's module.
#pragma once

#include <string>

constexpr char kSettingsFileName[] = "KNBootLdrport.txt";
// Separator of the module's file name.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// The settings file's path for a module in `moduleDirectory` (empty when unknown). With
// `creating`, a directory that must exist first is made.
std::string SettingsFilePath(const char* moduleDirectory, bool creating);
