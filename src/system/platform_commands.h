#pragma once
// The console commands that the jobs run, one small table per platform. Jobs ask here, so
// that the echo lines show the command actually run.
#include <QString>
#include <QStringList>

namespace ndf {

// Empties the resolver cache.
QStringList dns_flush_command();
// Registers the machine's names again (Windows); elsewhere resets what the resolver learnt.
QStringList dns_register_command();
// `count` echo requests to `host`, each reply awaited at most 4 s.
QStringList ping_command(const QString& host, int count);

} // namespace ndf
