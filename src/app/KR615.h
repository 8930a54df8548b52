// The application object: the single-instance check and the one modal run
// of the main window that is the program's whole life.
#pragma once

class CKR615App {
public:
    // False in every case: the main window's modal run is the program's only
    // loop, and its destroy step ends the process itself.
    bool InitInstance();
};

extern CKR615App theApp;

// The program: call once the platform is installed. Returns the exit code
// for the cases that come back (a second copy, which ends silently).
int RunKR615();
