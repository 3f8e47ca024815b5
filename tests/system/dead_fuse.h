#pragma once
// A FUSE file system that stops answering, as a dead sshfs or NFS server does: the few
// lines of Python of dead_fuse.py over /dev/fuse, started by the process that mounts it, in
// a mount namespace of its own. Killing it frees every waiter.
#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ndf::test {

// One stand-in, started by the process that mounts it (in its own mount namespace).
class DeadFuse {
public:
    // Mounts on `point`; false (and `why`) when this machine cannot.
    bool start(const QByteArray& point, const char* mode, std::string* why) {
        int out[2];
        if (::pipe(out) != 0) return false;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execlp("python3", "python3", NDF_DEAD_FUSE_PY, point.constData(), mode,
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
        const std::string line = read_line();
        if (line == "mounted") return true;
        *why = line.empty() ? "python3 could not run the stand-in" : "the stand-in: " + line;
        stop();
        return false;
    }
    // The "hold" mode stops answering; returns once it has.
    bool go_dead() { return pid_ > 0 && ::kill(pid_, SIGUSR1) == 0 && read_line() == "dead"; }
    pid_t pid() const { return pid_; }
    // Killing the server aborts the connection: every request still waiting fails.
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        pid_ = -1;
        out_ = -1;
    }
    ~DeadFuse() { stop(); }

private:
    std::string read_line() {
        std::string line;
        char c;
        while (::read(out_, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    pid_t pid_ = -1;
    int out_ = -1;
};

} // namespace ndf::test
