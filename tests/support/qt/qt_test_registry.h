#pragma once

#include <QObject>
#include <memory>

namespace norvail::test {

// A QtTest class in a test binary that holds several. The binary's main (qt_test_main.cpp) runs
// the classes named before the first option on its command line, or all of them, each in an
// object of its own; ctest runs one class a process, as a binary of its own would.
using QtTestFactory = std::unique_ptr<QObject> (*)();

bool registerQtTest(const char* name, QtTestFactory factory);

} // namespace norvail::test

#define NORVAIL_QT_TEST_JOIN2(a, b) a##b
#define NORVAIL_QT_TEST_JOIN(a, b) NORVAIL_QT_TEST_JOIN2(a, b)

// Registers TestClass under its qualified name, as written, with the binary's main.
#define NORVAIL_QT_TEST(TestClass)                                                                 \
    [[maybe_unused]] static const bool NORVAIL_QT_TEST_JOIN(registeredQtTest, __COUNTER__)         \
        = ::norvail::test::registerQtTest(#TestClass,                                              \
            []() -> std::unique_ptr<QObject> { return std::make_unique<TestClass>(); })
