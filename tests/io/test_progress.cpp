/*
 * Checks the progress display: the text of a line from frame counts and elapsed time, and silence
 * when standard error is a file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "io/frame_io.h"
#include "io/progress_line.h"
#include "io_test_util.h"

using pwio::FormatProgressLine;

TEST(ProgressLine, ShowsCountRateAndTimeLeft) {
    struct Case {
        int done, total;
        double seconds;
        const char* expected;
    };
    // The rate is frames over seconds and the time left is the remaining frames over that rate:
    // 7199 frames at 0.5 fps take 14398 s, shown as 3:59:58. A total of 0 drops the bar.
    const Case cases[] = {
        {0, 10, 0.0, "[----------] 0/10 frames  -- fps  --:-- left"},
        {5, 10, 2.5, "[#####-----] 5/10 frames  2.0 fps  0:03 left"},
        {10, 10, 4.0, "[##########] 10/10 frames  2.5 fps  done in 0:04"},
        {1, 3, 1.0, "[###-------] 1/3 frames  1.0 fps  0:02 left"},
        {1, 7200, 2.0, "[----------] 1/7200 frames  0.5 fps  3:59:58 left"},
        {12, 0, 3.0, "12 frames  4.0 fps"},
        {15, 10, 1.0, "[##########] 15/10 frames  15.0 fps  done in 0:01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatProgressLine(c.done, c.total, c.seconds, 10), c.expected)
            << c.done << "/" << c.total << " in " << c.seconds;
}

TEST(ProgressBar, WritesNothingWhenStderrIsNotATerminal) {
    pwio_test::TempDir dir;
    const std::string path = dir.File("stderr.txt");
    std::fflush(stderr);
    // The real stderr is kept as a spare descriptor so later tests get it back.
    const int saved = dup(STDERR_FILENO);
    FILE* capture = std::fopen(path.c_str(), "w");
    ASSERT_NE(capture, nullptr);
    dup2(fileno(capture), STDERR_FILENO);
    {
        pwio::ProgressBar bar(3);
        bar.Update(1);
        bar.Update(3);
        bar.Done();
    }
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::fclose(capture);
    EXPECT_TRUE(pwio_test::ReadBytes(path).empty());
}
