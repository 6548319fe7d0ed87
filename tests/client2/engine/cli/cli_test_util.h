#pragma once

// The command-line client under test runs in the test's process on the
// test's thread, against a fake engine on a socket under a temporary
// $TARNELL_ROOT, with its output and input on memory streams.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client2/engine/cli/cli_console.h"
#include "client2/engine/cli/cli_main.h"
#include "support/fake_engine.h"
#include "platform/pipe_path.h"
#include "stack/io_buf_pipe.h"
#include "stack/io_dgm_pipe.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

struct cli_result {
    int code = 0;
    std::string out;
    std::string err;
};

// Sets $TARNELL_ROOT for its lifetime, so that everything built after it
// (a fake engine in a test fixture) already sees the temporary root.
class root_env {
public:
    explicit root_env(const std::string& root)
    {
        const char* old = getenv("TARNELL_ROOT");
        had_ = old != nullptr;
        if (old)
            old_ = old;
        setenv("TARNELL_ROOT", root.c_str(), 1);
    }
    ~root_env()
    {
        if (had_)
            setenv("TARNELL_ROOT", old_.c_str(), 1);
        else
            unsetenv("TARNELL_ROOT");
    }

private:
    bool had_ = false;
    std::string old_;
};

class cli_test : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_EQ(buf_pipe_gauge.current, 0);
        EXPECT_EQ(dgm_pipe_gauge.current, 0);
    }

    std::string socket_path() const { return pipe_socket_path(cli_pipe_name); }

    // Runs `tarnell-2 --cli words...` with `input` on standard input.
    cli_result run(const std::vector<std::string>& words, const std::string& input = "",
                   const cli_clock& clock = cli_real_clock())
    {
        std::vector<std::string> copies(words);
        std::vector<char*> argv;
        for (std::string& w : copies)
            argv.push_back(w.data());
        FILE* in = tmpfile();
        fwrite(input.data(), 1, input.size(), in);
        rewind(in);
        char* buf = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&buf, &size);
        char* err_buf = nullptr;
        size_t err_size = 0;
        FILE* err = open_memstream(&err_buf, &err_size);
        cli_result r;
        {
            cli_console con(in, out, err);
            r.code = cli_run(static_cast<int>(argv.size()), argv.data(), con, clock);
        }
        fclose(out);
        fclose(err);
        fclose(in);
        r.out.assign(buf, size);
        r.err.assign(err_buf, err_size);
        free(buf);
        free(err_buf);
        return r;
    }

    temp_dir root_;
    root_env env_{root_.path()};
    log_capture log_;
};

// The frames that follow the handshake (hello and sync) in what the engine got.
inline std::vector<bytes> requests_after_sync(fake_engine& e)
{
    std::vector<bytes> all = e.received();
    if (all.size() < 2)
        return {};
    return std::vector<bytes>(all.begin() + 2, all.end());
}
