// The `ludo` program: reads its flags, wires the services and runs a front
// end. A library function, so tests can run the whole program in-process.
#pragma once

// Returns the process exit code: 0 done, 1 a run-time failure, 2 bad usage.
int run_app(int argc, char** argv);

// run_app for the program itself: at the end it does not wait for SDL to
// give back a sound device that never opened (a tenth of a second).
int main_app(int argc, char** argv);

// The usage text that --help prints.
const char* app_usage();
