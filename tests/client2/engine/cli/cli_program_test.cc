// The client as a process of its own: what a user sees at the console, and
// what other users can see of it in the process list.

#include "cli_test_util.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct program_result {
    int status = -1; // as waitpid gives it
    std::string out;
};

// Runs `tarnell-2 --cli words...`, standard input empty.
program_result run_program(const std::vector<std::string>& words)
{
    std::vector<std::string> args{TARNELL_2, "--cli"};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    program_result r;
    if (pipe2(fds, O_CLOEXEC) != 0)
        return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            r.out.append(buf, n);
        waitpid(pid, &r.status, 0);
    }
    close(fds[0]);
    return r;
}

using cli_program = cli_test;

TEST_F(cli_program, no_engine_about_five_seconds_then_cannot_connect)
{
    auto start = std::chrono::steady_clock::now();
    program_result r = run_program({"status"});
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(-2, static_cast<int8_t>(WEXITSTATUS(r.status)));
    // Nothing but the message: the client's log lines never reach the console.
    EXPECT_EQ("Cannot connect to Tarnell service.\n", r.out);
    EXPECT_GE(took, std::chrono::milliseconds(4500));
    EXPECT_LT(took, std::chrono::milliseconds(7000));
}

TEST_F(cli_program, password_word_is_gone_from_the_process_list)
{
    fake_engine eng(socket_path());
    eng.state.state = 17;
    std::string cmdline;
    eng.on_request = [&](const bytes&, fake_engine::link& l) {
        // While the client waits for this answer, look at it as `ps` would.
        std::ifstream f("/proc/" + std::to_string(eng.peer_pid()) + "/cmdline", std::ios::binary);
        cmdline.assign(std::istreambuf_iterator<char>(f), {});
        l.send(msg_of({5, 1, 0, 0, 0, 0}));
    };
    eng.start();
    program_result r = run_program({"create", "abcd", "s3cret-pw"});
    ASSERT_TRUE(eng.finish());
    EXPECT_EQ(0, WEXITSTATUS(r.status));
    EXPECT_EQ("Creating abcd .. ok\n", r.out);
    EXPECT_NE(std::string::npos, cmdline.find("abcd"));
    EXPECT_EQ(std::string::npos, cmdline.find("s3cret")) << cmdline;
    ASSERT_EQ(1u, requests_after_sync(eng).size());
    EXPECT_NE(std::string::npos, requests_after_sync(eng)[0].find("s3cret-pw"));
}

} // namespace
