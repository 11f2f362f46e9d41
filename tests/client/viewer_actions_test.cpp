// The name F8 p gives its snapshot: the local date and time, and a number before ".png" when a
// file of that name is already there, so that no snapshot is ever written over.

#include "input/viewer_actions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

std::set<std::string> taken_names;
bool taken(const std::string& name) { return taken_names.count(name) != 0; }

TEST(SnapshotFileName, TheTimeWithNumbersWhenTaken) {
    const platform::date_time when{2026, 3, 7, 9, 5, 2};
    taken_names = {};
    EXPECT_EQ(input::snapshot_file_name(when, taken), "tavrel-20260307-090502.png") << "every field two digits";
    taken_names = {"tavrel-20260307-090502.png"};
    EXPECT_EQ(input::snapshot_file_name(when, taken), "tavrel-20260307-090502-2.png");
    taken_names = {"tavrel-20260307-090502.png", "tavrel-20260307-090502-2.png", "tavrel-20260307-090502-3.png"};
    EXPECT_EQ(input::snapshot_file_name(when, taken), "tavrel-20260307-090502-4.png");
    taken_names = {"tavrel-20260307-090502-2.png"};
    EXPECT_EQ(input::snapshot_file_name(when, taken), "tavrel-20260307-090502.png") << "the first free name";
}

}  // namespace
