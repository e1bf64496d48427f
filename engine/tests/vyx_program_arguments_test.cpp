/*
 * Checks three small helpers: a reader for command line arguments, a guard that runs a callback at
 * scope exit, and a string list that can refuse duplicates. An option's value is the argument
 * after it, unless that one starts with a dash.
 */
#include "foundation/vyx_program_arguments.h"

#include <gtest/gtest.h>

#include "foundation/vyx_scope_guard.h"
#include "foundation/vyx_string_array.h"

using namespace Vyx::Cre;

TEST(VyxProgramArguments, ReadsValuesThatFollowTheirOption) {
    const char* argv[] = {"app", "-n", "12x", "-path", "/tmp/a", "-n", "99", "-flag"};
    const VyxProgramArguments args(8, argv);
    EXPECT_FALSE(args.empty());
    EXPECT_TRUE(args.existsOption("app"));
    EXPECT_TRUE(args.existsOption("-flag"));
    // Options match as whole words, not by prefix.
    EXPECT_FALSE(args.existsOption("-fla"));
    EXPECT_EQ(args.getParameterInt("-n"), 12);  // first occurrence only, leading digits
    EXPECT_EQ(args.getParameterString("-path"), "/tmp/a");
    // This option is the last argument, so no value follows and the result is the same as for a
    // missing option.
    EXPECT_EQ(args.getParameterString("-flag"), "");
    EXPECT_EQ(args.getParameterString("-missing"), "");
}

TEST(VyxProgramArguments, ValueThatLooksLikeAnOptionIsNotTaken) {
    const char* argv[] = {"app", "-n", "-x"};
    const VyxProgramArguments args(3, argv);
    EXPECT_EQ(args.getParameterInt("-n"), 0);
    EXPECT_EQ(args.getParameterString("-n"), "");
}

TEST(VyxProgramArguments, EmptyWithOnlyProgramName) {
    const char* argv[] = {"app"};
    // The program name alone does not count as an argument here.
    EXPECT_TRUE(VyxProgramArguments(1, argv).empty());
}

TEST(VyxProgramArguments, StringsRunToTheNextOption) {
    const char* argv[] = {"app", "-files", "a", "b", "-x", "c"};
    // Collection ends at "-x", so "c" belongs to that option.
    EXPECT_EQ(VyxProgramArguments(6, argv).getParameterStrings("-files"), (std::vector<std::string>{"a", "b"}));
}

TEST(VyxScopeGuard, CallsOnceUnlessDismissed) {
    int calls = 0;
    {
        VyxScopeGuard guard([&] { ++calls; });
    }
    EXPECT_EQ(calls, 1);
    {
        VyxScopeGuard guard([&] { ++calls; });
        // After dismissal the scope exit leaves the counter at 1.
        guard.dismiss();
    }
    EXPECT_EQ(calls, 1);
}

TEST(VyxStringArray, AddIfNotExistingKeepsFirstOccurrence) {
    VyxStringArray list("low", "mid", "high");
    list.addIfNotExisting("mid");
    // The comparison is case-sensitive, so "Mid" is new and goes to the end.
    list.addIfNotExisting("Mid");
    EXPECT_EQ(list, (std::vector<std::string>{"low", "mid", "high", "Mid"}));
}
