/*
 * Checks the parser and formatter for numbered file names. A pattern is parsed once into a
 * FramePattern, which then produces the name for any frame number. Accepted patterns must match
 * the C library's output, and other conversions must be refused at parse time.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

#include "io/frame_pattern.h"

using pwio::FormatFramePattern;
using pwio::FramePattern;
using pwio::ParseFramePattern;

TEST(FramePattern, FormatsLikePrintfForAcceptedConversions) {
    struct Case {
        const char* pattern;
        const char* printfFormat;  // the same conversion, for comparison with the C library
        long long n;
    };
    // The less obvious rows: 12345 is wider than %04d and prints in full, -3 gives -003 because
    // the sign counts towards the width, and LLONG_MIN has no positive counterpart in long long.
    const Case cases[] = {
        {"f_%d.png", "f_%lld.png", 7},
        {"f_%04d.png", "f_%04lld.png", 7},
        {"f_%04d.png", "f_%04lld.png", 12345},
        {"f_%4d.png", "f_%4lld.png", 42},
        {"f_%04d.png", "f_%04lld.png", -3},
        {"%d", "%lld", 0},
        {"100%%_%03d.raw", "100%%_%03lld.raw", 5},
        {"a/b_%02d/c.png", "a/b_%02lld/c.png", 9},
        {"f_%d.png", "f_%lld.png", LLONG_MIN},
    };
    for (const Case& c : cases) {
        FramePattern p;
        std::string error;
        ASSERT_TRUE(ParseFramePattern(c.pattern, p, error)) << c.pattern << ": " << error;
        EXPECT_TRUE(p.hasNumber);
        char expected[128];
        std::snprintf(expected, sizeof expected, c.printfFormat, c.n);
        EXPECT_EQ(FormatFramePattern(p, c.n), expected) << c.pattern << " with " << c.n;
    }
}

TEST(FramePattern, NameWithoutNumberIsTheSameForEveryFrame) {
    FramePattern p;
    std::string error;
    ASSERT_TRUE(ParseFramePattern("still_100%%.png", p, error)) << error;
    EXPECT_FALSE(p.hasNumber);
    EXPECT_EQ(FormatFramePattern(p, 3), "still_100%.png");
    EXPECT_EQ(FormatFramePattern(p, 4), "still_100%.png");
}

TEST(FramePattern, RejectsEveryOtherConversion) {
    // "f_%%%s.png" is an escaped percent sign followed by a real %s, so skipping the escape must
    // not hide the conversion behind it.
    const char* bad[] = {"f_%s.png",   "f_%d_%d.png",  "f_%x.png",   "f_%.png",   "f_%",        "f_%n.png",
                         "f_%ld.png",  "f_%-4d.png",   "f_%.3d.png", "f_%*d.png", "f_%5$d.png", "f_%lld.png",
                         "f_%04s.png", "f_%0100d.png", "f_%%%s.png", "%p"};
    for (const char* pattern : bad) {
        FramePattern p;
        std::string error;
        EXPECT_FALSE(ParseFramePattern(pattern, p, error)) << pattern;
        // The message has to quote the whole pattern.
        EXPECT_NE(error.find(pattern), std::string::npos) << error;
    }
}
