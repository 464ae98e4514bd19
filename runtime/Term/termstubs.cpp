// The physical consoles' dialogs and printing live in termdialogs.cpp and
// termprint.cpp.
