// Ctrl-C asks a console program to end instead of ending it at once, so that it can finish what
// it writes and leave its terminal as it found it. Off Windows SIGTERM and SIGHUP ask the same;
// on Windows Ctrl-Break does.
#pragma once

namespace plat {

// From now on an interrupt only sets the flag that Interrupted answers.
void CatchInterrupts();
// Whether an interrupt has come since CatchInterrupts.
bool Interrupted();

} // namespace plat
