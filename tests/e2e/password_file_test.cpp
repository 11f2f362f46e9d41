// The built program with --passwd naming a file that is no VNC password file: it says so in one
// line after the banner and ends with status 1 before it asks for a server, so nothing is opened.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/program_process.h"

namespace {

using test_support::ProgramProcess;

// `line` as the 80-column screen shows it: cut into rows of 80, each row's trailing blanks cut.
std::string as_screen_rows(const std::string& line) {
    std::string rows;
    for (size_t at = 0; at < line.size(); at += 80) {
        std::string row = line.substr(at, 80);
        row.erase(row.find_last_not_of(' ') + 1);
        rows += row + "\n";
    }
    return rows;
}

class PasswordFileOption : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tavrel-passwd-option-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path folder_;
};

TEST_F(PasswordFileOption, AFileThatCannotBeReadOrHasTheWrongSizeIsRefusedBeforeConnecting) {
    // The password as text, as someone might write it for a viewer that wants it plain.
    const std::string text_file = (folder_ / "plain.txt").string();
    std::ofstream(text_file) << "opensesame12\n";
    const std::string missing = (folder_ / "missing").string();
    struct Case {
        std::string file;
        std::string message;
    };
    for (const Case& c : {Case{missing, "Cannot read the password file " + missing + ": No such file or directory."},
                          Case{text_file, "The file " + text_file + " is not a VNC password file (8 or 16 bytes; it has 13)."}}) {
        SCOPED_TRACE(c.file);
        ProgramProcess tavrel({TAVREL_BINARY, "--headless", "--passwd", c.file});
        ASSERT_TRUE(tavrel.started()) << tavrel.error();
        EXPECT_EQ(tavrel.wait_for_exit(std::chrono::seconds(10)), 1) << tavrel.errors();
        const std::string output = tavrel.output();
        const std::string shown = as_screen_rows(c.message);
        ASSERT_GE(output.size(), shown.size()) << output;
        EXPECT_EQ(output.substr(output.size() - shown.size()), shown) << output;
        EXPECT_NE(output.find("Tavrel *PRE-RELEASE*"), std::string::npos) << output;
        EXPECT_EQ(output.find("VNC server IP:"), std::string::npos) << output;
    }
}

}  // namespace
