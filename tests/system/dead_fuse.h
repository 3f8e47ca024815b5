#pragma once
// A FUSE file system that stops answering, as a dead sshfs or NFS server does: a few lines
// of Python over /dev/fuse. It answers the kernel's INIT, then (mode "hold") the lookups,
// attributes and opens of one file "held" until SIGUSR1, or (mode "dead") nothing at all:
// every later request is read and left without an answer, so a caller waits for good.
// Only ever mounted in a child's own mount namespace; killing it frees every waiter.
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

inline const char* const DEAD_FUSE_PY = R"PY(
import ctypes, errno, os, signal, struct, sys
point, mode = sys.argv[1], sys.argv[2]
fd = os.open("/dev/fuse", os.O_RDWR)
libc = ctypes.CDLL(None, use_errno=True)
opts = ("fd=%d,rootmode=40000,user_id=0,group_id=0" % fd).encode()
if libc.mount(b"ndf-dead", point.encode(), b"fuse.ndf-dead", 6, opts) != 0:
    print("mount failed", ctypes.get_errno(), flush=True)
    sys.exit(3)
dead = mode == "dead"
def go_dead(*_):
    global dead
    dead = True
    print("dead", flush=True)
signal.signal(signal.SIGUSR1, go_dead)
print("mounted", flush=True)
def attr(node):
    mode, size = (0o40755, 0) if node == 1 else (0o100644, 5)
    return struct.pack("<6Q10I", node, size, 1, 0, 0, 0, 0, 0, 0, mode, 1, 0, 0, 0, 4096, 0)
def reply(unique, error, body=b""):
    os.write(fd, struct.pack("<IiQ", 16 + len(body), -error, unique) + body)
unanswered = []
while True:
    try:
        req = os.read(fd, 1 << 21)
    except OSError as e:
        if e.errno == errno.ENODEV:
            break
        continue
    length, op, unique, node = struct.unpack_from("<IIQQ", req)
    if op == 26:  # INIT
        reply(unique, 0, struct.pack("<4I2H2I2H2I6I", 7, 31, 0, 0, 1, 1, 4096, 1, 1, 0, 0, 0, *[0] * 6))
    elif op in (2, 42):  # FORGET, BATCH_FORGET: never answered
        pass
    elif dead:
        unanswered.append(unique)
    elif op == 1:  # LOOKUP
        if req[40:].split(b"\0")[0] == b"held":
            reply(unique, 0, struct.pack("<4Q2I", 2, 0, 0, 0, 0, 0) + attr(2))
        else:
            reply(unique, errno.ENOENT)
    elif op == 3:  # GETATTR
        reply(unique, 0, struct.pack("<QII", 0, 0, 0) + attr(node))
    elif op in (14, 27):  # OPEN, OPENDIR
        reply(unique, 0, struct.pack("<QIi", 1, 0, 0))
    elif op in (18, 25, 29):  # RELEASE, FLUSH, RELEASEDIR
        reply(unique, 0)
    else:
        reply(unique, errno.ENOSYS)
)PY";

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
            ::execlp("python3", "python3", "-c", DEAD_FUSE_PY, point.constData(), mode,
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
