#pragma once

namespace platform {

// What the command line prints (help, version, a plan, why a job did not
// open) must reach the console or the file a script started the program
// from. A Windows program of the GUI kind gets no console: there standard
// output and error that were not handed over already are joined to the
// console of the process that started it, if it has one. Elsewhere they are
// there already and nothing is done.
void joinStartingConsole();

} // namespace platform
