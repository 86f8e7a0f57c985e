// rovenda --submit and --scores against a real server on the loopback.
#include <gtest/gtest.h>

#include "tests/server/score_server.h"
#include "tests/support/process.h"
#include "tests/support/run_script.h"

namespace rovenda::testing {
namespace {

TEST(ScoresCommandLine, SubmitsEachFileAndSaysWhatBecameOfIt) {
    TempDir dir;
    ScoreServer server(dir.file("scores.sqlite"), {"--submissions-per-minute", "10000"});
    writeFile(dir.file("won.rec"), wonGame());
    writeFile(dir.file("five.rec"), servedGame("5"));
    writeFile(dir.file("bad.rec"), "rovenda-recording 1\nkey x\n");
    const ProcessResult ok =
        runProcess(ROVENDA_BINARY, {"--submit", dir.file("won.rec"), dir.file("five.rec"),
                                    "--server", server.url(), "--name", "Ann"});
    EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
    const std::vector<std::string> out = lines(ok.out);
    ASSERT_EQ(out.size(), 2u) << ok.out;
    EXPECT_EQ(out[0].rfind(dir.file("won.rec") + " verified: 6800, 1st at skill 1, 1st overall: " +
                               server.url() + "/watch/",
                           0),
              0u)
        << out[0];
    EXPECT_NE(out[1].find(" verified: 800, 1st at skill 5, 2nd overall: "), std::string::npos)
        << out[1];

    const ProcessResult refused =
        runProcess(ROVENDA_BINARY, {"--submit", dir.file("won.rec"), dir.file("bad.rec"),
                                    "--server", server.url() + "/", "--name", "Bob"});
    EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
    const std::vector<std::string> again = lines(refused.out);
    ASSERT_EQ(again.size(), 2u) << refused.out;
    EXPECT_NE(again[0].find(" already there: 6800"), std::string::npos) << again[0];
    EXPECT_NE(again[1].find(" refused: the recording does not replay: line 2"), std::string::npos)
        << again[1];

    const ProcessResult board = runProcess(ROVENDA_BINARY, {"--scores", "--server", server.url()});
    EXPECT_EQ(board.status, 0) << board.err;
    const std::vector<std::string> rows = lines(board.out);
    ASSERT_EQ(rows.size(), 2u) << board.out;
    EXPECT_EQ(rows[0].rfind("   1  Ann ", 0), 0u) << rows[0];
    EXPECT_NE(rows[0].find("  6800  skill 1 "), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find("1:27.92  " + server.url() + "/watch/"), std::string::npos) << rows[0];
    EXPECT_EQ(rows[1].rfind("   2  Ann ", 0), 0u) << rows[1];

    const ProcessResult one =
        runProcess(ROVENDA_BINARY, {"--scores", "--server", server.url(), "--limit", "1"});
    EXPECT_EQ(lines(one.out).size(), 1u) << one.out;
    const ProcessResult five =
        runProcess(ROVENDA_BINARY, {"--scores", "--server", server.url(), "--skill", "5"});
    ASSERT_EQ(lines(five.out).size(), 1u) << five.out;
    EXPECT_NE(five.out.find("   800  skill 5 "), std::string::npos) << five.out;
    const ProcessResult daily =
        runProcess(ROVENDA_BINARY, {"--scores", "--server", server.url(), "--daily"});
    EXPECT_EQ(daily.status, 0) << daily.err;
    EXPECT_EQ(daily.out, "");
}

TEST(ScoresCommandLine, AServerThatCannotBeReachedIsStatus2) {
    TempDir dir;
    std::string url;
    {
        ScoreServer gone(dir.file("scores.sqlite"));
        url = gone.url();
    }
    writeFile(dir.file("won.rec"), wonGame());
    const ProcessResult submit = runProcess(
        ROVENDA_BINARY, {"--submit", dir.file("won.rec"), "--server", url, "--name", "A"});
    EXPECT_EQ(submit.status, 2) << submit.out << submit.err;
    EXPECT_NE(submit.out.find("cannot be reached"), std::string::npos) << submit.out;
    EXPECT_EQ(runProcess(ROVENDA_BINARY, {"--scores", "--server", url}).status, 2);
}

TEST(ScoresCommandLine, UsageErrors) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--submit", "a.rec", "--name", "A"}, "--submit needs --server URL"},
        {{"--submit", "a.rec", "--server", "http://127.0.0.1:1"}, "--submit needs --name NAME"},
        {{"--scores"}, "--scores needs --server URL"},
        {{"--scores", "--server", "http://x", "--skill", "11"},
         "--skill takes a number from 1 to 10"},
        {{"--scores", "--server", "http://x", "--daily", "2027-02-30"}, "--daily takes a date"},
        {{"--scores", "--server", "http://x", "--skill", "5", "--daily"}, "not both"},
        {{"--scores", "--server", "http://x", "--replay", "a.rec"},
         "cannot be given with --replay"},
        {{"--limit", "5"}, "--limit goes with --scores"},
        {{"--scores", "--server", "ftp://x"}, "http:// or https://"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = runProcess(ROVENDA_BINARY, c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace rovenda::testing
