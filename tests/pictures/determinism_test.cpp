// The generator is deterministic: a second run, with another thread count, writes the same
// bytes as the build's run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "picture_files.h"

namespace {

namespace fs = std::filesystem;

TEST(Generator, SecondRunGivesIdenticalBytes) {
    const fs::path reference = PW_PICTURES_DIR;
    // The process id keeps test runs going at the same time out of each other's directory, and
    // clearing it first means no stale file can stand in for one the rerun failed to write.
    const fs::path out = fs::temp_directory_path() / ("picgen-rerun-" + std::to_string(getpid()));
    fs::remove_all(out);
    const std::string command = std::string("'") + PW_PICGEN + "' --threads 2 --out '" + out.string() +
                                "' --contact-sheet '" + (out / "sheet.png").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    int compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(reference)) {
        if (!entry.is_regular_file()) continue;
        const fs::path relative = fs::relative(entry.path(), reference);
        SCOPED_TRACE(relative.string());
        // ReadBytes gives an empty vector for a file it can't open, so one missing from the rerun
        // fails the comparison, because the reference copy is required to be non-empty.
        const std::vector<uint8_t> a = ReadBytes(entry.path().string());
        const std::vector<uint8_t> b = ReadBytes((out / relative).string());
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == b);
        ++compared;
    }
    // Without the count, an empty or partly filled reference directory would pass.
    EXPECT_EQ(compared, 45);
    EXPECT_TRUE(ReadBytes(PW_CONTACT_SHEET) == ReadBytes((out / "sheet.png").string()));
    std::error_code ec;
    fs::remove_all(out, ec);
}

}  // namespace
