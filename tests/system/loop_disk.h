#pragma once
// A disk image of the test's own on a loop device, for mounting in a child's namespace.
#include <QByteArray>

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace ndf::test {

// Attaches `image` to a free loop device that lets go by itself once unmounted and closed;
// its path, or nothing when the machine has no loop devices to give. `*held` keeps it open
// until it is mounted.
inline QByteArray attach_loop(const QByteArray& image, int* held) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) return {};
    const int file = ::open(image.constData(), O_RDWR | O_CLOEXEC);
    QByteArray device;
    for (int attempt = 0; attempt < 10 && file >= 0 && device.isEmpty(); ++attempt) {
        const int n = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (n < 0) break;
        const QByteArray name = "/dev/loop" + QByteArray::number(n);
        const int loop = ::open(name.constData(), O_RDWR | O_CLOEXEC);
        if (loop < 0) continue;
        if (::ioctl(loop, LOOP_SET_FD, file) == 0) { // another program may have taken it
            loop_info64 info{};
            info.lo_flags = LO_FLAGS_AUTOCLEAR;
            ::ioctl(loop, LOOP_SET_STATUS64, &info);
            device = name;
            *held = loop;
            continue;
        }
        ::close(loop);
    }
    if (file >= 0) ::close(file);
    ::close(control);
    return device;
}

} // namespace ndf::test
