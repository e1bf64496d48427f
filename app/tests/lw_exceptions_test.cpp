/*
 * Pins the exact text, severity and type information of the exception classes, of the `Error`
 * wrapper around a thrown value, and of the helpers that create or throw exceptions. The checks
 * are plain calls with no fixture or shared state, so they can run in any order. Texts are
 * compared whole, so line feeds and trailing blanks count.
 */
#include "services/lw_exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace lw {
namespace {

TEST(LWExceptionsTest, TextForms) {
    const Error plain = Error::of(std::runtime_error("E"));
    // The data part follows a message directly, giving "xData: 5", while in a wrapper without a
    // message "Data: d" takes a line before the wrapped text. A type without a text of its own can
    // fall back on "Instance of" and its name.
    const std::pair<std::string, std::string> cases[] = {
        {LWException("x").toString(), "x"},
        {LWException("x", "5").toString(), "xData: 5"},
        {LWWrappedException(plain, StackTrace(), "M").toString(), "M\nWrapped exception: E"},
        {LWWrappedException(plain, StackTrace()).toString(), "Wrapped exception: E"},
        {LWWrappedException(plain, StackTrace(), "", "d").toString(), "Data: d\nWrapped exception: E"},
        {HttpException(404, "GET https://host/x").toString(),
         "HttpException\nResponseCode: 404\nRequest: GET https://host/x\n    "},
        {ApiException(ApiError{"400", "bad"}, 400, "POST x").toString(),
         "ApiException\nstatus: 400\nmessage: bad\n    "},
        {InvalidUserCredentialException().toString(),
         "    An error occurred: Invalid login credentials given\n    Username/email or password is wrong.\n    "},
        {VornServiceException().toString(), "Cannot connect to the server!"},
        {AssetInvalidException("alias1", "broken").toString(), "AssetInvalidException: broken; Alias=[alias1]"},
        {ContentInstallException("/p", "failed").toString(), "ContentInstallException: failed; Path=[/p]"},
        {NoAssetVariantByProductionCodeException("PC1", "APC").toString(),
         "Alias #[APC] find no AssetVariant by productionCode #[PC1]!"},
        {AssetNameEmptyException().toString(), "Instance of 'AssetNameEmptyException'"},
        {VyxApiErrorException("API call error (Engine.init): operation failed").toString(),
         "Exception: API call error (Engine.init): operation failed"},
        {VyxEngineNotCreatedException().toString(), "Exception"},
        {FormatException("bad").toString(), "FormatException: bad"},
    };
    for (const auto& [actual, expected] : cases) {
        EXPECT_EQ(actual, expected);
    }
    // `what()` has to match `toString()` with its data, so code that catches `std::exception` sees
    // the full text.
    EXPECT_STREQ(LWException("x", "5").what(), "xData: 5");
}

TEST(LWExceptionsTest, SevereOnlyWhereTheTypeSaysSo) {
    EXPECT_FALSE(LWException("x").severe());
    EXPECT_TRUE(LWSevereErrorException("x").severe());
    EXPECT_EQ(LWNoInternetException().message(), "");
}

TEST(LWExceptionsTest, NetworkExceptionTypeFollowsTheWrappedText) {
    // The kind is read from the wrapped error's text, not its C++ type: both errors are
    // `runtime_error` and only the wording differs.
    const LWNetworkException certificate(Error::of(std::runtime_error("HandshakeException: CERTIFICATE_VERIFY_FAILED")),
                                         StackTrace());
    const LWNetworkException general(Error::of(std::runtime_error("timeout")), StackTrace());
    EXPECT_EQ(certificate.type(), NetworkExceptionType::certificateVerificationFailed);
    EXPECT_EQ(certificate.exceptionTypeAsString(), "certificateVerificationFailed");
    EXPECT_EQ(general.type(), NetworkExceptionType::general);
    EXPECT_EQ(general.exceptionTypeAsString(), "general");
}

TEST(LWExceptionsTest, ThrowIfFalseNonGenericRespectsEnableCondition) {
    EXPECT_FALSE(LWExceptionSupport::throwIfFalseNonGeneric(true, LWException("never")));
    // The last argument switches throwing off, and the failed condition is then returned as true.
    // A condition that holds returns false, so true means "failed". In the next check the thrown
    // object keeps its own class.
    EXPECT_TRUE(LWExceptionSupport::throwIfFalseNonGeneric(false, LWException("off"), false));
    EXPECT_THROW(LWExceptionSupport::throwIfFalseNonGeneric(false, LWSevereErrorException("on")),
                 LWSevereErrorException);
}

TEST(LWExceptionsTest, CreateExceptionByTypeAndArguments) {
    auto textOf = [](std::exception_ptr p) { return Error(p); };
    EXPECT_TRUE(
        textOf(LWExceptionSupport::createException<std::invalid_argument>({"a"})).isExactly<std::invalid_argument>());
    EXPECT_EQ(textOf(LWExceptionSupport::createException<FormatException>({"f"})).text(), "FormatException: f");
    // `std::exception` has no standard constructor from a text, so an `LWException` is made in its
    // place. The same happens for `out_of_range` without arguments, which has no default
    // constructor. Two arguments end in a `runtime_error` that names the type and the arguments.
    const Error fromInterface = textOf(LWExceptionSupport::createException<std::exception>({"i"}));
    EXPECT_TRUE(fromInterface.isExactly<LWException>());
    EXPECT_EQ(fromInterface.text(), "i");
    const Error none = textOf(LWExceptionSupport::createException<std::out_of_range>({}));
    EXPECT_TRUE(none.isExactly<LWException>());
    EXPECT_EQ(none.text(), "");
    try {
        LWExceptionSupport::createException<std::out_of_range>({"a", "b"});
        FAIL() << "expected a failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot create exception of type out_of_range with arguments: [a, b]");
    }
    EXPECT_FALSE(LWExceptionSupport::throwIfTrue(false, {"x"}));
    EXPECT_THROW(LWExceptionSupport::throwIfTrue<LWException>(true, {"x"}), LWException);
}

TEST(LWExceptionsTest, ErrorKnowsTheDynamicTypeOfWhatWasThrown) {
    const Error wrapped = Error::of(LWNetworkException(Error("inner"), StackTrace()));
    EXPECT_EQ(wrapped.typeName(), "LWNetworkException");
    // `as` accepts a base class, while `isExactly` demands the dynamic type itself. A thrown `int`
    // still gets a text, built from its type name.
    EXPECT_NE(wrapped.as<LWWrappedException>(), nullptr);
    EXPECT_FALSE(wrapped.isExactly<LWWrappedException>());
    const Error text("plain text");
    EXPECT_EQ(text.typeName(), "String");
    EXPECT_EQ(text.text(), "plain text");
    EXPECT_EQ(Error(std::make_exception_ptr(42)).text(), "Instance of 'int'");
}

TEST(LWExceptionsTest, FormatMapAsTextStartsWithALineFeed) {
    // The text also ends with a line feed after the last entry.
    EXPECT_EQ(LWExceptionHandlingUtil::formatMapAsText({{"a", "1"}, {"b", "2"}}), "\n   * a : 1\n   * b : 2\n");
}

}  // namespace
}  // namespace lw
