// The file of the script the collector hands to KWin: created anew in a
// runtime folder of the user's alone, never through what another program put
// at its name first.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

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
    ASSERT_TRUE(kwin::scriptsCanRun());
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
        {"a file of another program's, writable by all",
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
    }
}

}  // namespace
