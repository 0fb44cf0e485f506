// Where the program keeps its settings file, raw section file and log:
// KESTRAVA_SETTINGS_DIR when set, else the documents folder + "Kestrava/".
#pragma once

#include <string>

// The folder with its trailing separator.
std::string SettingsFolderPath();
