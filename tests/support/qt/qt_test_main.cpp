#include "tests/support/qt/qt_test_registry.h"

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <string_view>
#include <vector>

namespace norvail::test {
namespace {

struct RegisteredTest {
    const char* name;
    QtTestFactory make;
};

// Filled by the registrations' static initialisers, before main runs.
std::vector<RegisteredTest>& registeredTests()
{
    static std::vector<RegisteredTest> tests;
    return tests;
}

} // namespace

bool registerQtTest(const char* name, QtTestFactory factory)
{
    registeredTests().push_back({ name, factory });
    return true;
}

} // namespace norvail::test

int main(int argc, char** argv)
{
    using norvail::test::registeredTests;
    const auto registered = [](std::string_view name) {
        return std::any_of(registeredTests().begin(), registeredTests().end(),
            [&](const auto& test) { return name == test.name; });
    };
    // Leading arguments that name registered classes choose them; QtTest's own options and test
    // functions follow.
    std::vector<std::string_view> chosen;
    int first = 1;
    while (first < argc && registered(argv[first])) {
        chosen.emplace_back(argv[first]);
        ++first;
    }
    std::vector<char*> testArguments { argv[0] };
    testArguments.insert(testArguments.end(), argv + first, argv + argc);
    auto testArgumentCount = static_cast<int>(testArguments.size());

    // As QTEST_MAIN sets up a widget test.
    QApplication application(argc, argv);
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    int failures = 0;
    for (const auto& test : registeredTests()) {
        if (chosen.empty() || std::find(chosen.begin(), chosen.end(), test.name) != chosen.end()) {
            const auto object = test.make();
            failures += QTest::qExec(object.get(), testArgumentCount, testArguments.data()) != 0;
        }
    }
    return failures == 0 ? 0 : 1;
}
