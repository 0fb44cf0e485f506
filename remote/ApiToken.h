// The secret a client presents before the server does anything for it. The
// server makes a new one at every start and writes it, readable by its owner
// only, into the settings folder, so only processes of the same user that can
// read that folder can drive the instrument.
#pragma once

#include <string>
#include <string_view>

// 32 random bytes from the system's secure source, as 64 hex digits.
std::string NewApiToken();

// Writes `text` to `path` with owner-only permissions (0600) from the moment
// the file exists: written under a temporary name created 0600, then renamed
// over any old file. False with a reason when it could not be written.
bool WriteOwnerOnlyFile(const std::string& path, const std::string& text, std::string& error);

// Compares in time independent of where the texts differ, so a client cannot
// find the token a character at a time.
bool TokensMatch(std::string_view presented, std::string_view token);
