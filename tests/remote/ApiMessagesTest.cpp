/*
 * Feeds hand-written request lines to the parser and checks both outcomes: a filled request, or a
 * failure whose code a client can act on. The failure then goes into the reply line together with
 * the id the parser could still read. The typed parameter readers and the block prefix are checked
 * on their own, with no server involved.
 */
#include "remote/ApiMessages.h"

#include <gtest/gtest.h>

namespace {

TEST(ApiMessages, RefusesWhatIsNotARequestWithItsCode)
{
    struct Case {
        const char* line;
        const char* code;
    };
    // Text that is not complete JSON is a parse error. Valid JSON of the wrong shape is an invalid
    // request, such as an array, a missing method or params given as a list.
    const Case cases[] = {
        {"{\"id\":1,\"method\":", ApiError::ParseError},
        {"not json", ApiError::ParseError},
        {"[1,2]", ApiError::InvalidRequest},
        {"{\"id\":1}", ApiError::InvalidRequest},
        {"{\"id\":1,\"method\":7}", ApiError::InvalidRequest},
        {"{\"id\":{\"a\":1},\"method\":\"x\"}", ApiError::InvalidRequest},
        {"{\"id\":1,\"method\":\"x\",\"params\":[1]}", ApiError::InvalidRequest},
    };
    for (const Case& c : cases) {
        ApiRequest request;
        ApiFailure failure;
        EXPECT_FALSE(ParseRequest(c.line, request, failure)) << c.line;
        EXPECT_EQ(failure.Code, c.code) << c.line;
    }
}

TEST(ApiMessages, DeepNestingParsesWithoutCrashing)
{
    // Near a megabyte of brackets, unclosed and closed: neither parsing nor
    // freeing may recurse once per level.
    const std::string head = "{\"id\":1,\"method\":\"x\",\"params\":{\"a\":";
    ApiRequest request;
    ApiFailure failure;
    EXPECT_FALSE(ParseRequest(head + std::string(400000, '[') + "}}", request, failure));
    // The same request and failure objects serve again after the refusal above.
    EXPECT_TRUE(ParseRequest(head + std::string(400000, '[') + std::string(400000, ']') + "}}", request, failure));
}

TEST(ApiMessages, KeepsTheIdOfAFailedRequestForItsReply)
{
    ApiRequest request;
    ApiFailure failure;
    ASSERT_FALSE(ParseRequest("{\"id\":\"q7\",\"method\":3}", request, failure));
    EXPECT_EQ(request.Id, "q7");
    const Json reply = Json::parse(ErrorLine(request.Id, failure));
    EXPECT_EQ(reply["id"], "q7");
    EXPECT_EQ(reply["error"]["code"], ApiError::InvalidRequest);
}

TEST(ApiMessages, TypedParametersRefuseWrongTypes)
{
    const Json params = Json::parse(R"({"n": 2.5, "whole": 3, "flag": "yes", "text": 1, "null": null})");
    // Both returns must have the same type, so "none" is built as a std::string to match Code.
    auto codeOf = [](auto&& call) {
        try {
            call();
        } catch (const ApiFailureError& error) {
            return error.Failure.Code;
        }
        return std::string("none");
    };
    // 2.5 is refused, not rounded.
    EXPECT_EQ(codeOf([&] { WholeParam(params, "n", 0); }), ApiError::InvalidParams);
    EXPECT_EQ(codeOf([&] { BoolParam(params, "flag", false); }), ApiError::InvalidParams);
    EXPECT_EQ(codeOf([&] { TextParam(params, "text"); }), ApiError::InvalidParams);
    EXPECT_EQ(codeOf([&] { NumberParam(params, "missing"); }), ApiError::InvalidParams);
    EXPECT_EQ(WholeParam(params, "whole", 0), 3);
    EXPECT_EQ(WholeParam(params, "null", 9), 9); // null counts as absent
}

TEST(ApiMessages, BlockPrefixIsLittleEndianLength)
{
    const std::string prefix = BlockPrefix(0x0102030405ull);
    ASSERT_EQ(prefix.size(), 8u);
    // The length is given because the literal holds zero bytes, where a plain C string would end.
    EXPECT_EQ(prefix, std::string("\x05\x04\x03\x02\x01\x00\x00\x00", 8));
}

} // namespace
