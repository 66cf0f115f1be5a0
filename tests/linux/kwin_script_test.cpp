// The file of the script the collector hands to KWin: created anew in a
// runtime folder of the user's alone, never through what another program put
// at its name first.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/kwin/kwin.h"

namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A runtime folder of this user's alone, as XDG_RUNTIME_DIR for the test.
class RuntimeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "palvern-runtime-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        const char* before = std::getenv("XDG_RUNTIME_DIR");
        saved = before ? std::optional<std::string>(before) : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        ASSERT_TRUE(kwin::scriptsCanRun()) << "the test's folder is not one of the user's alone: " << folder;
    }
    void TearDown() override {
        if (saved) {
            ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        fs::remove_all(folder);
    }
    fs::path folder;
    std::optional<std::string> saved;
};

constexpr const char* name = "palvern-collector-1-test-0";
constexpr const char* destination = ":1.42";

TEST_F(RuntimeFolder, TheScriptIsWrittenForThisRunAndTheUserAlone) {
    ASSERT_TRUE(kwin::writeScript(name, destination));
    const fs::path file = folder / (std::string(name) + ".js");
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(contents(file), kwin::scriptText(destination, kwin::runToken()));
    EXPECT_EQ(kwin::scriptFile(name), file.string());

    // The name is this run's now: a second write does not replace it.
    EXPECT_FALSE(kwin::writeScript(name, destination));
    kwin::removeScript(name);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(RuntimeFolder, WhatIsAtTheNameAlreadyIsLeftAsItIs) {
    const fs::path file = folder / (std::string(name) + ".js");
    const fs::path elsewhere = folder / "elsewhere";
    struct Case {
        const char* what;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"a file there first, writable by all",
         [&] {
             std::ofstream(file) << "theirs";
             fs::permissions(file, fs::perms::all & ~fs::perms::others_exec & ~fs::perms::group_exec &
                                       ~fs::perms::owner_exec);
         }},
        {"a link to a file", [&] {
             std::ofstream(elsewhere) << "theirs";
             fs::create_symlink(elsewhere, file);
         }},
        {"a link to nothing yet", [&] { fs::create_symlink(elsewhere, file); }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a folder", [&] { fs::create_directory(file); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(file);
        fs::remove_all(elsewhere);
        c.prepare();
        const bool hadElsewhere = fs::exists(elsewhere);
        EXPECT_FALSE(kwin::writeScript(name, destination));
        EXPECT_TRUE(fs::exists(fs::symlink_status(file)));
        if (fs::is_regular_file(fs::symlink_status(file))) {
            EXPECT_EQ(contents(file), "theirs");
        }
        EXPECT_EQ(fs::exists(elsewhere), hadElsewhere);
        if (hadElsewhere) {
            EXPECT_EQ(contents(elsewhere), "theirs");
        }
    }
}

TEST_F(RuntimeFolder, ADestinationThatIsNoBusNameIsNotQuotedIntoTheScript) {
    for (const char* hostile : {"", ":1.2\";evil();\"", "a b", "line\nbreak"}) {
        SCOPED_TRACE(hostile);
        EXPECT_FALSE(kwin::writeScript(name, hostile));
        EXPECT_TRUE(fs::is_empty(folder));
    }    EXPECT_TRUE(kwin::writeScript(name, "org.kde.KWin-2_b"));
}

// A process that waits until it is killed, named `comm`; killed and reaped
// at the end of the test.
class Child {
public:
    explicit Child(const char* comm) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_NAME, comm);
            (void)!::write(ready[1], "", 1);
            for (;;) ::pause();
        }
        char byte;
        (void)!::read(ready[0], &byte, 1);
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = -1;
};

// A pid no process has: a child's, once it has ended and been reaped.
pid_t endedPid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST_F(RuntimeFolder, LeftoversAreThoseOfCollectorsThatAreGone) {
    const Child live("collector");
    const Child oddlyNamed("a) 1 2 3 4 5");  // the name ends at the last ')'
    ASSERT_GT(live.pid, 0);
    ASSERT_GT(oddlyNamed.pid, 0);
    const auto liveStart = kwin::processStart(live.pid);
    const auto oddStart = kwin::processStart(oddlyNamed.pid);
    ASSERT_TRUE(liveStart && oddStart);
    const auto named = [](pid_t pid, const std::string& rest) {
        return "palvern-collector-" + std::to_string(pid) + "-" + rest;
    };
    const std::string current = kwin::ownScriptName(0);
    struct Case {
        std::string name;
        bool stale;
    };
    const Case cases[] = {
        {current, false},  // this run's own
        {kwin::ownScriptName(1), true},  // an earlier attempt of this run
        {named(::getpid(), "5-0badcafe-0"), true},  // a process that had this pid before
        {named(endedPid(), std::to_string(*liveStart) + "-0badcafe-0"), true},
        {named(live.pid, std::to_string(*liveStart) + "-0badcafe-0"), false},
        {named(live.pid, std::to_string(*liveStart + 1) + "-0badcafe-0"), true},  // the pid is another's now
        {named(oddlyNamed.pid, std::to_string(*oddStart) + "-0badcafe-0"), false},
        {named(live.pid, "0-0badcafe-0"), false},  // its writer could not tell its start
        {named(live.pid, "0badcafe-0"), false},    // named before names carried the start
        {named(endedPid(), "0badcafe-0"), true},
        {"palvern-collector-x-1-2-3", false},
        {"palvern-collector--1-1-1-1", false},
        {"palvern-collector-0-1-2-3", false},
        {"another-" + std::to_string(live.pid) + "-1-2-3", false},
    };
    for (const Case& c : cases) std::ofstream(folder / (c.name + ".js")) << "//";
    std::vector<std::string> stale = kwin::staleScripts(current);
    std::sort(stale.begin(), stale.end());
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        if (c.stale) expected.push_back(c.name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(stale, expected);
}

}  // namespace
