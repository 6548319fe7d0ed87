#include "support/ui_stub.h"

#include <chrono>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>


ui_stub::ui_stub()
{
    if (passwd* pw = getpwnam("nobody"))
        nobody_uid = pw->pw_uid;
    // The stub runs as nobody, who must reach it and write its report.
    chmod(root.path().c_str(), 0755);
    std::filesystem::create_directories(install_dir());
    std::filesystem::create_directories(runtime_dir());
    std::filesystem::create_directories(out());
    chmod(out().c_str(), 0777);
    temp_dir::write(stub(), "#!/bin/sh\n"
                            "f=" + out() + "/ui.$$\n"
                            "{ echo \"pid=$$\"; echo \"uid=$(id -u)\"\n"
                            "  for a in \"$@\"; do echo \"arg=$a\"; done; env; } > \"$f.tmp\"\n"
                            "mv \"$f.tmp\" \"$f\"\n");
    chmod(stub().c_str(), 0755);
}

fake_session ui_stub::session(const std::string& id, const std::string& type, const std::string& state,
                                        int leader) const
{
    fake_session s;
    s.id = id;
    s.uid = nobody_uid;
    s.user = "nobody";
    s.seat = "seat0";
    s.type = type;
    s.state = state;
    s.leader = static_cast<uint32_t>(leader);
    return s;
}

std::vector<std::string> ui_stub::reports(size_t want, int timeout_ms) const
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::vector<std::string> got;
    for (;;) {
        got.clear();
        for (auto& e : std::filesystem::directory_iterator(out()))
            if (e.path().extension() != ".tmp")
                got.push_back(temp_dir::read(e.path()));
        if (got.size() >= want || std::chrono::steady_clock::now() > until)
            return got;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
