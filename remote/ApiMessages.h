// The wire form of the local API: one JSON object per line.
//   request: {"id": 7, "method": "scan.start", "params": {...}}
//   reply:   {"id": 7, "result": {...}}  or  {"id": 7, "error": {"code": "...", "message": "..."}}
//   event:   {"event": "frame", "data": {...}}   (to subscribed clients, no id)
// A reply that carries images announces them in "blocks"; each block follows
// the reply line as an 8-byte little-endian length and that many bytes.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

using Json = nlohmann::json;

// Error codes every reply may carry.
namespace ApiError {
inline constexpr const char* ParseError = "parse_error";         // not JSON
inline constexpr const char* InvalidRequest = "invalid_request"; // JSON, but not a request
inline constexpr const char* UnknownMethod = "unknown_method";
inline constexpr const char* InvalidParams = "invalid_params"; // a missing or wrongly typed parameter
inline constexpr const char* OutOfRange = "out_of_range";      // a value outside its limits
inline constexpr const char* Unauthorized = "unauthorized";    // no token yet, or a wrong one
inline constexpr const char* Busy = "busy";                    // a scan runs
inline constexpr const char* Refused = "refused";              // the engine refused, with its reason
inline constexpr const char* Failed = "failed";                // tried, and it did not work
inline constexpr const char* LineTooLong = "line_too_long";
inline constexpr const char* TimedOut = "timed_out";
inline constexpr const char* Exists = "exists"; // the target is there and "overwrite" was not given
} // namespace ApiError

struct ApiFailure {
    std::string Code;
    std::string Message;
};

// Thrown inside a method's handler to end it with an error reply.
struct ApiFailureError {
    ApiFailure Failure;
};

struct ApiRequest {
    Json Id; // a number, a string or null
    std::string Method;
    Json Params = Json::object();
};

// False, with the failure to reply, when the line is not a request. The id,
// when the line has a usable one, is kept in `request.Id` for that reply.
bool ParseRequest(std::string_view line, ApiRequest& request, ApiFailure& failure);

std::string ReplyLine(const Json& id, const Json& result);
std::string ErrorLine(const Json& id, const ApiFailure& failure);
std::string EventLine(const std::string& event, const Json& data);
// The 8 bytes before a binary block.
std::string BlockPrefix(std::uint64_t bytes);

// Typed parameters of a request; a wrong type or a missing required one
// throws ApiFailureError (invalid_params) naming the parameter.
const Json* OptionalParam(const Json& params, const char* name);
double NumberParam(const Json& params, const char* name);
double NumberParam(const Json& params, const char* name, double fallback);
int WholeParam(const Json& params, const char* name, int fallback);
bool BoolParam(const Json& params, const char* name, bool fallback);
std::string TextParam(const Json& params, const char* name);
std::string TextParam(const Json& params, const char* name, const std::string& fallback);
[[noreturn]] void Fail(const char* code, const std::string& message);
