#pragma once
// Qt acts on options in the arguments it is given (-reverse mirrors the window, -style
// changes the theme, -platform the display). The program takes no arguments, so Qt is given
// the program's own name alone; the display still follows QT_QPA_PLATFORM.
namespace ndf {

class QtArguments {
public:
    explicit QtArguments(char** argv) : argv_{argv && argv[0] ? argv[0] : name_, nullptr} {}
    QtArguments(const QtArguments&) = delete;
    QtArguments& operator=(const QtArguments&) = delete;

    // For QApplication, which keeps both for as long as it lives.
    int& argc() { return argc_; }
    char** argv() { return argv_; }

private:
    char name_[21] = "norvane-diduviz-free";
    int argc_ = 1;
    char* argv_[2];
};

} // namespace ndf
