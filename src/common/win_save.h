#pragma once
// Saving a file the user chose, on Windows: whole or not at all. Qt-free (wide paths, bytes)
// so that it is cross-built and tested under Wine on its own.
#include <optional>
#include <string>
#include <string_view>

namespace ndf::win_save {

struct Failure {
    unsigned long code = 0; // GetLastError's; 0 when `text` says it all
    std::wstring text;
    bool no_temporary = false; // no temporary file could be made beside the target
};

// Through a temporary file in the target's folder (a link is followed to its target, as Qt's
// QSaveFile does), flushed to the disk, then put in the target's place: ReplaceFileW over an
// existing file, MoveFileExW where there is none. A failure leaves an existing file whole.
std::optional<Failure> write_whole(const std::wstring& path, std::string_view bytes);

// A device or a pipe, written as it is.
std::optional<Failure> write_device(const std::wstring& path, std::string_view bytes);

// Rewrites an existing regular file in place, having reserved the new length first
// (SetEndOfFile allocates it on NTFS before a byte is written): when the space cannot be
// had, the old file is left as it was.
std::optional<Failure> write_in_place(const std::wstring& path, std::string_view bytes);

} // namespace ndf::win_save
