#pragma once

// A block of memory that two processes share: the escorted program writes
// its crash data there, its watchdog reads it. Named, it is POSIX shared
// memory ("/name", mode 0600); unnamed, a memfd that the watchdog inherits.
// The mapping is made once, so writing into data() later (on a crash path)
// needs no call at all.
//
// One owner; not copyable. The mapping and the descriptor go with the
// object; only unlink() removes a name.

#include <cstddef>
#include <string>

class shared_block {
public:
    enum class made { created, existed, failed };

    shared_block() = default;
    ~shared_block();
    shared_block(const shared_block&) = delete;
    shared_block& operator=(const shared_block&) = delete;

    // Creates the name exclusively with mode 0600 and `size` zero bytes. A
    // name that exists already is used as found (`existed`) when it belongs
    // to this user, nobody else may open it and it holds at least `size`
    // bytes; otherwise `failed` (errno in err()).
    made create(const std::string& name, size_t size);
    // An unnamed block (memfd, close-on-exec) that a child may be given.
    bool create_unnamed(size_t size);
    // Maps an existing name, or an inherited memfd, of at least `size` bytes.
    bool open(const std::string& name, size_t size);
    bool adopt(int fd, size_t size);

    void* data() const { return data_; }
    size_t size() const { return size_; }
    int fd() const { return fd_; }
    int err() const { return err_; }
    void close();
    static bool unlink(const std::string& name);

private:
    bool map(int fd, size_t size);

    void* data_ = nullptr;
    size_t size_ = 0;
    int fd_ = -1;
    int err_ = 0;
};
