#pragma once

// Returns the terminal to its power-on state (the link and the interpreters stay).
void TerminalReset();
// Every module back to its state at program start (start-up and tests).
void ResetProgramState();
