#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <typeinfo>

// Checks that an operation fails with one exact case of one area's error type.
namespace norvail::test {

// Runs `operation` and expects it to throw `Error` with `kind`; any other outcome (success, a
// different case, another exception) fails the calling test.
template <typename Error, typename Operation>
void expectErrorKind(Operation&& operation, typename Error::Kind kind)
{
    try {
        (void)operation();
        ADD_FAILURE() << "succeeded; expected " << name(kind);
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), kind) << "got " << error.what() << ", expected " << name(kind);
    } catch (const std::exception& other) {
        ADD_FAILURE() << "threw " << typeid(other).name() << " (" << other.what() << "), expected "
                      << name(kind);
    }
}

} // namespace norvail::test
