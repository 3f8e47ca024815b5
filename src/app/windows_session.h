#pragma once
// How the program meets Windows' session: the installer's upgrade closes it and starts it
// again, the taskbar ties its window to the Start-menu shortcut. Elsewhere these do nothing.
class QObject;

namespace ndf {

// Before any window: the shortcut's AppUserModelID for the process, and a registration to
// be started again after an update closed it (not after a crash, a hang or a reboot).
void register_with_windows();

// When Windows asks the program to end (the installer's Restart Manager with
// ENDSESSION_CLOSEAPP, or the end of the session), `window` is closed as its close button
// closes it, so the program ends the way a user ends it.
void close_on_session_end(QObject* window);

} // namespace ndf
