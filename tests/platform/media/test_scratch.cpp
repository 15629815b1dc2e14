// The tests' scratch folders: made under $TMPDIR, a case's folder gone once the case has
// passed, the shared one kept for the whole program. The cases run in this order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/scratch.h"

namespace {

std::string made_by_first_case;
std::string shared;

TEST(Scratch, AFolderIsMadeUnderTmpdir) {
    const std::string own = scratch::case_dir("scratch-test");
    std::filesystem::create_directories(own + "/inner");
    setenv("TMPDIR", own.c_str(), 1);
    made_by_first_case = scratch::case_dir("scratch-test");
    unsetenv("TMPDIR");
    EXPECT_EQ(made_by_first_case.rfind(own + "/disklens-scratch-test-", 0), 0u) << made_by_first_case;
    // A case leaves folders it cannot write into.
    std::ofstream(made_by_first_case + "/inner-file") << "x";
    std::filesystem::create_directories(own + "/inner/locked/deeper");
    std::filesystem::permissions(own + "/inner/locked", std::filesystem::perms::owner_read);
    shared = scratch::process_dir("scratch-test");
    EXPECT_EQ(scratch::process_dir("scratch-test"), shared);
    EXPECT_TRUE(std::filesystem::is_directory(shared));
}

TEST(Scratch, TheCaseFolderIsGoneWhenTheCasePassedAndTheSharedOneStays) {
    ASSERT_FALSE(made_by_first_case.empty());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(made_by_first_case).parent_path()));
    EXPECT_TRUE(std::filesystem::is_directory(shared));
}

}  // namespace
