// The methods a client calls on the engine: settings through the key table,
// devices, scans, images with their acquisition records, the focus, lasers,
// alignment and export. Each takes its parameters and gives a result (and
// image blocks); a bad parameter or a refusal throws ApiFailureError.
// Methods about the connection itself (authenticate, subscribe, scan.wait)
// are the server's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "remote/ApiMessages.h"
#include "remote/RemoteEngine.h"

struct ApiAnswer {
    Json Result;
    std::vector<std::vector<std::int16_t>> Blocks; // sent after the reply, in order
};

// False when no engine method has this name.
bool IsEngineMethod(const std::string& method);
ApiAnswer CallEngineMethod(RemoteEngine& engine, const std::string& method, const Json& params);

// What announces the channel images of the frame on hand: size, blocks, record.
Json ImageDescription(const ScanSession& session);
// The channel images as stored, announced by the reply `result`.
void AddImageBlocks(const ScanSession& session, Json& result, std::vector<std::vector<std::int16_t>>& blocks);
