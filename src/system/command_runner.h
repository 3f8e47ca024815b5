#pragma once
// Runs one console command without a window, within a time-out. Never throws: any failure
// comes back as returncode 1, an empty stdout and the error's text in stderr.
#include <QString>
#include <QStringList>

#include <functional>

namespace ndf {

struct CommandResult {
    int returncode = 1;
    QString stdout_text; // decoded (code page 850 on Windows, UTF-8 elsewhere), LF line ends
    QString stderr_text;
};

// cmd: the program's bare name, then each argument; never a shell. timeout in seconds.
CommandResult hidden_run(const QStringList& cmd, int timeout = 20);

// What a caller shows: stdout when it is not empty, otherwise stderr (white space counts as
// text here; trimming comes after the choice).
const QString& examined_output(const CommandResult& result);

// What jobs are given in place of hidden_run, so tests can answer with fakes.
using CommandRunner = std::function<CommandResult(const QStringList& cmd, int timeout)>;

} // namespace ndf
