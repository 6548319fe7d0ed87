#pragma once

// Test helper: a fresh folder under the system temp folder, removed with
// everything in it when the object goes away.

#include <string>

class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

    static void write(const std::string& path, const std::string& content);
    static std::string read(const std::string& path);
    static bool exists(const std::string& path);

private:
    std::string path_;
};
