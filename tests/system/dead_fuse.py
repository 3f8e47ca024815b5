#!/usr/bin/env python3
# A FUSE file system that stops answering, as a dead sshfs or NFS server does, for the
# cleaner's tests and scripts/safety-shots: DEAD_FUSE MOUNT_POINT hold|dead. It answers the
# kernel's INIT, then ("hold") the lookups, attributes and opens of one file "held" until
# SIGUSR1, or ("dead") nothing at all: every later request is read and never answered, so a
# caller waits for good. Prints "mounted", and "dead" once SIGUSR1 is taken. Mount it only in
# a mount namespace of its own; killing it frees every waiter.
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
