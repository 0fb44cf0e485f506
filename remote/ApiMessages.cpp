/*
 * Reads request lines into their parts and builds the lines and block prefixes sent back.
 * ParseRequest reports a malformed request through its failure argument, while the parameter
 * readers, used on the request's Params, throw ApiFailureError by way of Fail. ReplyLine,
 * ErrorLine and EventLine each give one complete line ending in a newline. The parameter readers
 * treat a null value like an absent one.
 */
#include "remote/ApiMessages.h"

#include <bit>
#include <cmath>
#include <limits>

static_assert(std::endian::native == std::endian::little, "image blocks are sent as they lie in memory");

namespace {

// Booleans, arrays and objects are refused as ids.
bool UsableId(const Json& id) { return id.is_null() || id.is_number() || id.is_string(); }

// An id is echoed back; a long string id would make every reply that long.
constexpr std::size_t MaxIdLength = 256;

} // namespace

bool ParseRequest(std::string_view line, ApiRequest& request, ApiFailure& failure)
{
    // Clears whatever an earlier request left, so a failure before the id is read leaves no old id
    // to answer with.
    request = {};
    // With exceptions turned off, bad input yields a discarded value, which is tested next.
    Json message = Json::parse(line, nullptr, false);
    if (message.is_discarded()) {
        failure = {ApiError::ParseError, "the line is not JSON"};
        return false;
    }
    if (!message.is_object()) {
        failure = {ApiError::InvalidRequest, "a request is a JSON object"};
        return false;
    }
    const auto id = message.find("id");
    if (id != message.end()) {
        // The length is counted in bytes, not characters: 256 pass, 257 do not.
        if (!UsableId(*id) || (id->is_string() && id->get_ref<const std::string&>().size() > MaxIdLength)) {
            failure = {ApiError::InvalidRequest, "\"id\" must be a number, a string of up to 256 bytes, or null"};
            return false;
        }
        // Stored before the method and params are checked, so that an error in those can still be
        // answered under the client's id.
        request.Id = *id;
    }
    const auto method = message.find("method");
    if (method == message.end() || !method->is_string()) {
        failure = {ApiError::InvalidRequest, "\"method\" must be a string"};
        return false;
    }
    request.Method = method->get<std::string>();
    const auto params = message.find("params");
    // A null params counts as none and leaves request.Params at its default; arrays are refused,
    // so parameters are always looked up by name.
    if (params != message.end() && !params->is_null()) {
        if (!params->is_object()) {
            failure = {ApiError::InvalidRequest, "\"params\" must be an object"};
            return false;
        }
        request.Params = std::move(*params);
    }
    return true;
}

std::string ReplyLine(const Json& id, const Json& result)
{
    // The indent of -1 keeps the JSON on one line, and line breaks inside strings are escaped, so
    // the added newline is the only one. The replace handler substitutes invalid UTF-8, where the
    // default would throw.
    return Json{{"id", id}, {"result", result}}.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string ErrorLine(const Json& id, const ApiFailure& failure)
{
    const Json error{{"code", failure.Code}, {"message", failure.Message}};
    return Json{{"id", id}, {"error", error}}.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string EventLine(const std::string& event, const Json& data)
{
    return Json{{"event", event}, {"data", data}}.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string BlockPrefix(std::uint64_t bytes)
{
    // The length goes out as eight bytes, lowest first, whatever the machine's own order: 300 is
    // 0x012C and gives 2C 01 and six zeros.
    std::string prefix(8, '\0');
    for (int i = 0; i < 8; ++i) prefix[i] = static_cast<char>((bytes >> (8 * i)) & 0xff);
    return prefix;
}

// Never returns. The readers below rely on that when they use a pointer right after the check that
// calls this.
void Fail(const char* code, const std::string& message) { throw ApiFailureError{{code, message}}; }

const Json* OptionalParam(const Json& params, const char* name)
{
    const auto found = params.find(name);
    return found == params.end() || found->is_null() ? nullptr : &*found;
}

double NumberParam(const Json& params, const char* name)
{
    const Json* value = OptionalParam(params, name);
    if (!value) Fail(ApiError::InvalidParams, std::string("\"") + name + "\" is needed");
    if (!value->is_number()) Fail(ApiError::InvalidParams, std::string("\"") + name + "\" must be a number");
    return value->get<double>();
}

double NumberParam(const Json& params, const char* name, double fallback)
{
    // The fallback covers only an absent or null parameter; one of the wrong type still fails.
    return OptionalParam(params, name) ? NumberParam(params, name) : fallback;
}

int WholeParam(const Json& params, const char* name, int fallback)
{
    if (!OptionalParam(params, name)) return fallback;
    const double number = NumberParam(params, name);
    // The range is checked before the cast, which would be undefined for a double that does not
    // fit an int. 3.0 passes as 3, 2.5 fails, and the bound is symmetric, so -2147483648 is
    // refused too.
    if (number != std::floor(number) || std::fabs(number) > std::numeric_limits<int>::max())
        Fail(ApiError::InvalidParams, std::string("\"") + name + "\" must be a whole number");
    return static_cast<int>(number);
}

bool BoolParam(const Json& params, const char* name, bool fallback)
{
    const Json* value = OptionalParam(params, name);
    if (!value) return fallback;
    // No conversion is made: 0, 1 and "true" all fail.
    if (!value->is_boolean()) Fail(ApiError::InvalidParams, std::string("\"") + name + "\" must be true or false");
    return value->get<bool>();
}

std::string TextParam(const Json& params, const char* name)
{
    const Json* value = OptionalParam(params, name);
    if (!value) Fail(ApiError::InvalidParams, std::string("\"") + name + "\" is needed");
    if (!value->is_string()) Fail(ApiError::InvalidParams, std::string("\"") + name + "\" must be a string");
    return value->get<std::string>();
}

std::string TextParam(const Json& params, const char* name, const std::string& fallback)
{
    // An empty string is a value of its own and is returned as such, not replaced by the fallback.
    return OptionalParam(params, name) ? TextParam(params, name) : fallback;
}
