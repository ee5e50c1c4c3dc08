#pragma once

#include <gtest/gtest.h>

#include <string>

// Tables of named cases instead of near-copy tests. A case is a struct whose `name` is a test name (letters and
// digits, unique in its table; gtest refuses the table otherwise), followed by what varies:
//
//     struct LoginCase {
//         const char *name;
//         QString email;
//         std::optional<QString> refusal;
//     };
//     class LoginCheckTest : public ::testing::TestWithParam<LoginCase> {};
//     TEST_P(LoginCheckTest, RefusesWhatIsNotAnAddress) { ... GetParam().email ... }
//     INSTANTIATE_TEST_SUITE_P(Cases, LoginCheckTest, ::testing::ValuesIn(kLoginCases), caseName);
//
// A table that one test walks through names each case in the failure messages with forEachCase.

// The name generator of INSTANTIATE_TEST_SUITE_P: each case is reported under its `name`.
struct CaseName {
    template<typename Case> std::string operator()(const ::testing::TestParamInfo<Case> &info) const
    {
        return std::string(info.param.name);
    }
};
inline constexpr CaseName caseName{};

// Runs the body for each case of the table, with the case's name traced in every failure inside it; an ASSERT in the
// body ends that case, and the table goes on with the next one.
template<typename Cases, typename Body> void forEachCase(const Cases &cases, Body body)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        body(c);
    }
}
