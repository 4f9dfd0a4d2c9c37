#pragma once
// Runs the current test again in a process of its own, for a test whose set-up must come before
// any thread of the process starts (a mount namespace the worker threads share). Run whole, a
// test program has started its pools long before; one test per process, it has not. And runs a
// helper test in a child process that shares this one's home, as a second launch of the
// application on the same machine (one killed part-way, or one in another zone).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vesk::test {

// Runs the test named (suite.name) alone in a child process of this test program with env
// ("NAME=value" each): its wait status (see waitpid), or -1 when it could not be started.
inline int spawnTest(const std::string& test, std::vector<std::string> env)
{
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + test;
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    int status = 0;
    if (::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    if (::waitpid(child, &status, 0) != child) return -1;
    return status;
}

// True in the process that should run the test's body. Otherwise it runs this test alone in a
// child process, fails the test when the child does, and returns false.
inline bool inOwnProcess()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    const char* marked = std::getenv("VESK_TEST_OWN_PROCESS");
    if (marked && name == marked) return true;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!std::string(*e).starts_with("VESK_TEST_OWN_PROCESS=")) env.emplace_back(*e);
    env.push_back("VESK_TEST_OWN_PROCESS=" + name);
    const int status = spawnTest(name, std::move(env));
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << " failed in its own process";
    return false;
}

// What a child process's model shares with this test's: the home, XDG and temporary folders.
inline constexpr const char* kSharedHomeVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                                       "XDG_STATE_HOME", "TMPDIR"};

// Runs the test named (suite.name) alone in a child process of this test program, with this
// process's environment, the folders above passed on for takeParentHome, and extra ("NAME=value")
// on top. Its wait status (see waitpid), or -1 when it could not be started.
inline int runTestInChild(const std::string& test, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const char* name : kSharedHomeVariables)
        if (const char* value = std::getenv(name)) env.push_back(std::string("VESK_TEST_PARENT_") + name + "=" + value);
    env.insert(env.end(), extra.begin(), extra.end());
    return spawnTest(test, std::move(env));
}

// In a test runTestInChild started: takes the parent test's folders, so a model made now reads
// and writes what the parent's models do.
inline void takeParentHome()
{
    for (const char* name : kSharedHomeVariables)
        if (const char* value = std::getenv((std::string("VESK_TEST_PARENT_") + name).c_str())) ::setenv(name, value, 1);
}

} // namespace vesk::test
