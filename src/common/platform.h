#pragma once
// Which system the program was built for, as a constant: code that differs by a value or a
// call or two tests it with `if constexpr`, so both sides are compiled (and kept building)
// on every platform. Larger differences live in *_unix.cpp / *_win.cpp files.

namespace ndf {

#ifdef _WIN32
inline constexpr bool ON_WINDOWS = true;
#else
inline constexpr bool ON_WINDOWS = false;
#endif

} // namespace ndf
