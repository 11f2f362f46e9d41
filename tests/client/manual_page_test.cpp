// The manual page (docs/tavrel.1) keeps up with the program: it describes every option --help
// lists, and names the version.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "client/options.h"

namespace {

std::string manual_page() {
    std::ifstream file(TAVREL_SOURCE_DIR "/docs/tavrel.1");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// In roff a dash is written "\-".
std::string in_roff(const std::string& option) {
    std::string out;
    for (const char c : option) {
        if (c == '-') out += '\\';
        out += c;
    }
    return out;
}

TEST(ManualPage, DescribesEveryOptionOfTheHelpAndTheVersion) {
    const std::string page = manual_page();
    ASSERT_FALSE(page.empty()) << "cannot read docs/tavrel.1";
    EXPECT_NE(page.find("\n.TH TAVREL 1 "), std::string::npos);
    EXPECT_NE(page.find("\"tavrel " TAVREL_VERSION "\""), std::string::npos) << "the version in .TH";

    // Each option line of --help: two blanks, then "-h, --help" or "--passwd FILE" and its text.
    std::istringstream help(client::help_text());
    int options = 0;
    for (std::string line; std::getline(help, line);) {
        if (!line.starts_with("  -")) continue;
        const size_t long_name = line.find("--");
        const std::string name = line.substr(long_name, line.find(' ', long_name) - long_name);
        ++options;
        // An entry of the OPTIONS list: ".TP" then a line that starts with the option.
        const bool described = page.find("\n.TP\n.B " + in_roff(name)) != std::string::npos ||
                               page.find("\n.TP\n.BI " + in_roff(name)) != std::string::npos ||
                               page.find("\n.TP\n.BR \\-h \", \" " + in_roff(name)) != std::string::npos;
        EXPECT_TRUE(described) << name << " has no entry in docs/tavrel.1";
    }
    EXPECT_GE(options, 6);
}

}  // namespace
